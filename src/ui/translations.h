#pragma once
// Qt's own texts (message box buttons, file dialogs, edit menus) in Russian, like the rest of
// the program, whatever the system's language.
class QCoreApplication;

namespace korvane::ui {

// False when Qt's Russian translations are not installed (package qt6-translations-l10n).
bool InstallRussianQtTranslations(QCoreApplication& application);

}  // namespace korvane::ui
