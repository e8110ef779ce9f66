// The seven pages of the settings window and the banner below them, each control bound to its
// field of settings::Controls and its handler in the core.
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "core/update_check.h"
#include "lists/update_log.h"
#include "settings/program_links.h"
#include "ui/banner.h"
#include "ui/layout_helpers.h"
#include "ui/main_window.h"
#include "ui/tray_pictures.h"

namespace korvane::ui {

using namespace layout;

QWidget* MainWindow::ParametersPage() {
    using C = settings::Controls;
    auto* layout = new QVBoxLayout;
    // The combo's row index is what lands in ComboBoxTrayDoubleClick, so the item order is the
    // stored meaning: 0 does nothing, 1 opens the URL check, 2 the settings and 3 toggles the
    // wall.
    layout->addLayout(
        Row({Text("Двойной клик по иконке:"),
             IndexCombo("ComboBoxTrayDoubleClick",
                        {"Ничего не делать", "Открыть окно проверки URL", "Открыть окно настроек",
                         "Активировать/деактивировать стену"},
                        &C::ComboBoxTrayDoubleClick)}));
    // Kept in a variable rather than added inline because it takes a tooltip before it goes into
    // the layout.
    QCheckBox* gatewayMonitor =
        Check("CheckBoxGatewayMonitor", "Cбрасывать обновление шлюза сервером DHCP",
              &C::CheckBoxGatewayMonitor);
    gatewayMonitor->setToolTip(Q("Необходимо включить при использовании динамического IP адреса"));
    layout->addWidget(gatewayMonitor);
    // The spin box confines the scan period to 1–3600 seconds, so the field never holds zero or
    // more than an hour when it comes from this control.
    layout->addLayout(Row({Text("Период сканирования изменений системы"),
                           Spin("editRenewPeriod", 1, 3600, &C::editRenewPeriod), Text("сек.")}));
    // The second field lets the core grey this box out; the tick itself still lives in
    // CheckBoxAutorun.
    layout->addWidget(Check("CheckBoxAutorun", "Запускаться вместе с системой", &C::CheckBoxAutorun,
                            &C::CheckBoxAutorunEnabled));
    layout->addWidget(
        Check("CheckBoxAutoLock", "Активировать стену при запуске", &C::CheckBoxAutoLock));
    // The nullptr fills the enabled slot only to reach the handler argument: this box has no
    // enabled field of its own, and each click runs the core's command after the tick is written.
    layout->addWidget(Check("CheckBoxClipboardMonitor", "Мониторить клипбоард на наличие URL",
                            &C::CheckBoxClipboardMonitor, nullptr,
                            Command(core::UiCommand::CheckBoxClipboardMonitorClick)));
    layout->addWidget(Check("CheckBoxPassword", "Защитить настройки паролем", &C::CheckBoxPassword,
                            nullptr, Command(core::UiCommand::CheckBoxPasswordClick)));
    // The check box and the spin box each have their own enabled field, so the core decides
    // separately whether the display time (1–15 seconds) can be edited, typically following the
    // balloon tick.
    layout->addLayout(Row(
        {Check("CheckBoxEnableBalloons", "Выводить всплывающие подсказки (NT/2K/XP) в течение",
               &C::CheckBoxEnableBalloons, &C::CheckBoxEnableBalloonsEnabled,
               Command(core::UiCommand::CheckBoxEnableBalloonsClick)),
         Spin("EditBaloonShowTime", 1, 15, &C::EditBaloonShowTime, &C::EditBaloonShowTimeEnabled),
         Text("сек.")}));
    // No handler: a click only writes the field, and the core reads it when it needs it.
    layout->addWidget(Check("checkBoxEnablePopupsOnUpdate",
                            "Показывать подсказки после обновления ",
                            &C::checkBoxEnablePopupsOnUpdate));
    layout->addWidget(Check("checkUseStaticRoutes",
                            "Использовать статические записи в таблицу маршрутизации",
                            &C::checkUseStaticRoutes));
    layout->addWidget(Check("checkDontDeleteStaticRoutes", "Не удалять статические записи",
                            &C::checkDontDeleteStaticRoutes));
    layout->addStretch();
    return Page(pages_, "Параметры", layout);
}

// Two group boxes, one per adapter, each a form whose rows are bound controls; the VPN row follows
// below them.
QWidget* MainWindow::AdaptersPage() {
    using C = settings::Controls;
    auto* exchange = new QGroupBox(Q("Адаптер, подключенный к Tarvel"));
    auto* exchangeForm = new QFormLayout(exchange);
    // Non-editable, so only the listed adapters can be chosen; its items and selection come from
    // the comboAdapters state.
    exchangeForm->addRow(StateCombo("comboAdapters", false, &C::comboAdapters,
                                    Command(core::UiCommand::comboAdaptersSelect)));
    exchangeForm->addRow(Text("Шлюз"), Line("editGateway", &C::editGateway));
    exchangeForm->addRow(
        Check("checkBoxLanMode", "Адаптер является подключенным к LAN", &C::checkBoxLanMode));

    auto* foreign = new QGroupBox(Q("Адаптер для зарубежного трафика"));
    auto* foreignForm = new QFormLayout(foreign);
    // It sends the same comboAdaptersSelect command as the first adapter combo, so one core
    // handler serves a change in either selection.
    foreignForm->addRow(StateCombo("comboLoopbackAdapter", false, &C::comboLoopbackAdapter,
                                   Command(core::UiCommand::comboAdaptersSelect)));
    foreignForm->addRow(Text("Шлюз"), Line("editForeignGateway", &C::editForeignGateway,
                                           &C::editForeignGatewayEnabled));
    QComboBox* method = StateCombo("comboBlockByLoopback", false, &C::comboBlockByLoopback,
                                   Command(core::UiCommand::comboBlockByLoopbackSelect));
    // The longest method's caption would set the window's width; the list shows it whole.
    method->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With AdjustToMinimumContentsLengthWithIcon the closed combo is sized for about 24 characters
    // instead of its longest item.
    method->setMinimumContentsLength(24);
    // No eliding in the popup view, so a caption cut in the closed combo is still read in full in
    // the list.
    method->view()->setTextElideMode(Qt::ElideNone);
    foreignForm->addRow(Text("Метод управления зарубежным трафиком"));
    foreignForm->addRow(method);

    auto* layout = new QVBoxLayout;
    layout->addWidget(exchange);
    layout->addWidget(foreign);
    layout->addWidget(Check("checkUseVPN", "Использовать VPN-сервер (имя DNS или IP адрес)",
                            &C::checkUseVPN, nullptr, Command(core::UiCommand::checkUseVPNClick)));
    auto* vpn = new QHBoxLayout;
    // Editable, so a server name not in the list can be typed; stretch 1 gives it the row's spare
    // width while the button keeps its own size.
    vpn->addWidget(StateCombo("comboVPNServer", true, &C::comboVPNServer), 1);
    vpn->addWidget(Button(
        "btnCheckVPNServer", "Проверить",
        Command(core::UiCommand::btnCheckVPNServerClick),
        &C::btnCheckVPNServerEnabled));
    layout->addLayout(vpn);
    layout->addStretch();
    return Page(pages_, "Адаптеры", layout);
}

// The refresher reconciles the list with the core's log lines in place instead of rebuilding it,
// so unchanged rows keep their items and icons.
QListWidget* MainWindow::LogList() {
    auto* list = new QListWidget;
    list->setObjectName("ListBoxLog");
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setIconSize(QSize(14, 14));
    list->setUniformItemSizes(true);
    // Every line is drawn white on black text; the selected line is only the current one.
    list->setStyleSheet(
        "QListWidget { background: white; }"
        "QListWidget::item, QListWidget::item:selected, QListWidget::item:hover "
        "{ background: white; color: black; border: none; }");
    // Reads link_ without a check, so Attach must have run before the first refresh.
    refreshers_.push_back([this, list] {
        const std::vector<std::string>& lines = link_->LogLines();
        while (list->count() > static_cast<int>(lines.size())) delete list->takeItem(0);
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            const std::string& line = lines[i];
            // A new row starts with empty text, so the comparison below gives it its text and
            // icon.
            if (i >= list->count()) list->addItem(QString());
            QListWidgetItem* item = list->item(i);
            // An unchanged text skips the row, so a refresh that only appends lines touches only
            // the new rows.
            if (item->text() == Q(line)) continue;
            item->setText(Q(line));
            // Information is the fallback icon; LogPictureFor reads the line and may switch it to
            // the OK or the error picture.
            QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
            switch (lists::LogPictureFor(line)) {
                case lists::LogPicture::ImageOK:
                    icon = QStyle::SP_DialogApplyButton;
                    break;
                case lists::LogPicture::ImageError:
                    icon = QStyle::SP_MessageBoxCritical;
                    break;
                case lists::LogPicture::ImageInfo:
                    break;
            }
            item->setIcon(style()->standardIcon(icon));
        }
        // The highlighted row follows the core's LogSelectedIndex, not the user's last click.
        list->setCurrentRow(link_->LogSelectedIndex());
    });
    return list;
}

QWidget* MainWindow::SubnetListPage() {
    using C = settings::Controls;
    auto* form = new QFormLayout;
    form->addRow(Text("Адрес списка подсетей:"),
                 StateCombo("ComboBoxTarvelListURL", true, &C::ComboBoxTarvelListURL));
    // The interval's index 0–3 goes to ComboBoxRefreshList, from never to every 15 minutes, and
    // each change runs the core's rescheduling command.
    form->addRow(
        Text("Автообновление списка:"),
        IndexCombo("ComboBoxRefreshList", {"Никогда", "Ежедневно", "Раз в час", "Раз в 15 минут"},
                   &C::ComboBoxRefreshList,
                   Command(core::UiCommand::ComboBoxRefreshListChange)));
    // It sends the same command as the interval combo, so rounding and interval changes go through
    // one handler.
    form->addRow(Check("CheckBoxRoundTime", "Обновление в круглые значения времени",
                       &C::CheckBoxRoundTime, nullptr,
                       Command(core::UiCommand::ComboBoxRefreshListChange)));
    // The attempt count ranges 1–255, and EditRefreshTriesEnabled lets the core grey it out while
    // the box beside it is off.
    form->addRow(
        Row({Check("CheckBoxTries", "Прекратить автообновление после ", &C::CheckBoxTries, nullptr,
                   Command(core::UiCommand::CheckBoxTriesClick)),
             Spin("EditRefreshTries", 1, 255, &C::EditRefreshTries, &C::EditRefreshTriesEnabled),
             Text("неудачных попыток")}));
    // These labels only show their fields; the core writes the count and the update times.
    form->addRow(Text("Подсетей в списке:"), Label("LabelSubnetsCount", &C::LabelSubnetsCount));
    form->addRow(Text("Последнее обновление:"), Label("LabelLastUpdated", &C::LabelLastUpdated));
    form->addRow(Text("Следующее обновление:"), Label("LabelNextUpdate", &C::LabelNextUpdate));
    form->addRow(Button("ButtonRefresh", "Обновить сейчас",
                        Command(core::UiCommand::ButtonRefreshClick)));
    auto* layout = new QVBoxLayout;
    layout->addLayout(form);
    layout->addWidget(Rows(LogList(), 8, 16));
    layout->addStretch();
    return Page(pages_, "Список подсетей", layout);
}

QWidget* MainWindow::WhiteListPage() {
    using C = settings::Controls;
    auto* url = new QLabel(Q("URL:"));
    url->setObjectName("LabelWhiteListUrl");
    // The caption is made by hand, not by a binding helper, so it gets its own refresher that only
    // follows LabelWhiteListUrlEnabled; its text never changes.
    refreshers_.push_back([this, url] { url->setEnabled(controls().LabelWhiteListUrlEnabled); });
    auto* layout = new QVBoxLayout;
    layout->addWidget(Check("CheckBoxUseWhiteList", "Применять белый список",
                            &C::CheckBoxUseWhiteList, nullptr,
                            Command(core::UiCommand::CheckBoxUseWhiteListClick)));
    layout->addWidget(Rows(Memo("MemoWhiteList", &C::MemoWhiteList, &C::MemoWhiteListEnabled), 12));
    auto* row = new QHBoxLayout;
    row->addWidget(url);
    // Every edit of the URL runs EditUrlChange after the field is written.
    row->addWidget(Line("EditUrl", &C::EditUrl, &C::EditUrlEnabled,
                        Command(core::UiCommand::EditUrlChange)));
    row->addWidget(Button(
        "ButtonAddUrl", "Добавить", Command(core::UiCommand::ButtonAddUrlClick),
        &C::ButtonAddUrlEnabled));
    layout->addLayout(row);
    layout->addStretch();
    return Page(pages_, "Белый список", layout);
}

QListWidget* MainWindow::PluginList() {
    auto* list = new QListWidget;
    list->setObjectName("listboxPlugins");
    // Ignored while refreshing_ is set or before a link is attached; a user's check toggle writes
    // only listboxPluginsChecked, with no core command and no refresh.
    connect(list, &QListWidget::itemChanged, this, [this, list](QListWidgetItem* item) {
        if (refreshing_ || !link_) return;
        const int row = list->row(item);
        std::vector<bool>& checked = controls().listboxPluginsChecked;
        // A row beyond the flags vector is dropped rather than growing the vector.
        if (row >= 0 && row < static_cast<int>(checked.size())) {
            checked[row] = item->checkState() == Qt::Checked;
        }
    });
    // A new current row is written first and then run through Run, so the core's click handler
    // sees it and every widget is refreshed afterwards.
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (refreshing_ || !link_) return;
        controls().listboxPluginsItemIndex = row;
        Run(Command(core::UiCommand::listboxPluginsClick));
    });
    refreshers_.push_back([this, list] {
        const settings::Controls& c = controls();
        // Unlike the log list, surplus plugin rows are removed from the end.
        while (list->count() > static_cast<int>(c.listboxPlugins.size())) {
            delete list->takeItem(list->count() - 1);
        }
        for (int i = 0; i < static_cast<int>(c.listboxPlugins.size()); ++i) {
            // The user-checkable flag is set only once, when a row is created; rows that already
            // exist keep their flags.
            if (i >= list->count()) {
                auto* item = new QListWidgetItem(list);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            }
            QListWidgetItem* item = list->item(i);
            item->setText(Q(c.listboxPlugins[i]));
            // A plugin without a matching flag counts as unchecked: with 3 plugins and 2 flags the
            // third shows unchecked.
            const bool checked =
                i < static_cast<int>(c.listboxPluginsChecked.size()) && c.listboxPluginsChecked[i];
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
        // Setting the row here can emit currentRowChanged; the handler above returns while
        // refreshing_ is set.
        list->setCurrentRow(c.listboxPluginsItemIndex);
    });
    return list;
}

QWidget* MainWindow::PluginsPage() {
    using C = settings::Controls;
    auto* details = new QFormLayout;
    details->addRow(Text("Версия"), ReadOnly("editPluginVersion", &C::editPluginVersion));
    details->addRow(Text("Дата"), ReadOnly("editPluginDateTime", &C::editPluginDateTime));
    details->addRow(Text("Автор"), ReadOnly("editPluginAuthor", &C::editPluginAuthor));
    auto* description = new QPlainTextEdit;
    description->setObjectName("memoPluginDescription");
    description->setReadOnly(true);
    // The description box is read-only and made by hand, so its own refresher copies
    // memoPluginDescription into it on each refresh.
    refreshers_.push_back(
        [this, description] { description->setPlainText(Q(controls().memoPluginDescription)); });
    details->addRow(Text("Описание"), Rows(description, 4));
    auto* layout = new QVBoxLayout;
    layout->addWidget(Text("Список плагинов"));
    layout->addWidget(Rows(PluginList(), 5));
    layout->addLayout(details);
    // Both buttons have enabled fields, so the core can grey them out for a plugin that offers no
    // settings or help.
    layout->addLayout(Row(
        {Button(
             "btnPluginConfig", "Настройка", Command(core::UiCommand::btnPluginConfigClick),
             &C::btnPluginConfigEnabled),
         Button(
             "btnPluginHelp", "Помощь", Command(core::UiCommand::btnPluginHelpClick),
             &C::btnPluginHelpEnabled)}));
    layout->addStretch();
    return Page(pages_, "Плагины", layout);
}

QWidget* MainWindow::BlackListPage() {
    using C = settings::Controls;
    auto* layout = new QVBoxLayout;
    // This memo has no enabled field, unlike the white list's.
    layout->addWidget(Rows(Memo("memoWhiteList2", &C::memoWhiteList2), 12));
    auto* row = new QHBoxLayout;
    row->addWidget(Text("URL:"));
    // Every edit runs EditURL2Change after the field is written.
    row->addWidget(Line("EditURL2", &C::EditURL2, nullptr,
                        Command(core::UiCommand::EditURL2Change)));
    row->addWidget(Button(
        "ButtonAddUrl2", "Добавить", Command(core::UiCommand::ButtonAddUrl2Click),
        &C::ButtonAddUrl2Enabled));
    layout->addLayout(row);
    layout->addStretch();
    return Page(pages_, "Черный список", layout);
}

QWidget* MainWindow::AboutPage() {
    const auto bold = [](const char* caption) {
        QLabel* label = Text(caption);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        return label;
    };
    // openExternalLinks stays at Qt's default of false, so a click only emits linkActivated and
    // the opening is left to the given UpdateCheck member.
    const auto link = [this](const char* name, const char* url,
                             void (core::UpdateCheck::*click)()) {
        auto* label =
            new QLabel(QString("<a href=\"%1\" style=\"color: navy; text-decoration: none\">%1</a>")
                           .arg(Q(url)));
        label->setObjectName(name);
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
        label->setCursor(Qt::PointingHandCursor);
        connect(label, &QLabel::linkActivated, this, [this, click] {
            // Without AttachLinks, links_ is null and a click does nothing.
            if (links_) (links_->*click)();
        });
        return label;
    };

    auto* picture = new QLabel;
    picture->setObjectName("ImageIconOn");
    // The picture is the IconOn tray picture drawn at 32×32.
    picture->setPixmap(TrayPictureIcon(tray::TrayPicture::IconOn).pixmap(32, 32));
    auto* title = new QHBoxLayout;
    title->addWidget(picture);
    title->addWidget(bold("Korvane"));
    title->addStretch();

    auto* facts = new QFormLayout;
    // The version is the only bound field on this page; the rest of its text is fixed.
    facts->addRow(bold("Версия:"), Label("LabelVersion", &settings::Controls::LabelVersion));
    facts->addRow(bold("Авторы:"), Text("Команда проекта Korvane"));

    // Broken by hand: a word-wrapped label would make the window's height depend on the page.
    auto* description = Text(
        "Программа запрещает/разрешает доступ к забугорному интернету путем\n"
        "изменения таблицы маршрутов на основе списка подсетей.\n"
        "Программа бесплатна и поставляется как есть, без каких-либо гарантий.");

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* links = new QFormLayout;
    links->addRow(Text("Сайт программы:"),
                  link("labelSite", settings::kSiteUrl, &core::UpdateCheck::labelSiteClick));
    links->addRow(Text("Форум программы:"),
                  link("labelForum", settings::kForumUrl, &core::UpdateCheck::labelForumClick));

    auto* layout = new QVBoxLayout;
    layout->addLayout(title);
    layout->addLayout(facts);
    layout->addWidget(description);
    layout->addWidget(bold("Выражаем благодарности:"));
    layout->addWidget(Text("Анне Лисовой за первый список подсетей обмена"));
    layout->addWidget(Text("Всем бета-тестерам, помогавшим нам с отладкой программы"));
    layout->addWidget(line);
    layout->addLayout(links);
    layout->addStretch();
    return Page(pages_, "О программе", layout);
}

// Its click goes to BannerClick on links_, and is dropped until AttachLinks has been called.
QWidget* MainWindow::BannerPanel() {
    auto* banner = new Banner;
    banner->onClick = [this] {
        if (links_) links_->BannerClick();
    };
    return banner;
}

}  // namespace korvane::ui
