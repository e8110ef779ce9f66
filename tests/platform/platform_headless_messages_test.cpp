// Boxes where nobody sees them: one line each, and the answer Enter would give at once (a
// question whose default is No must not be answered Yes just because Yes comes first).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/headless_messages.h"

namespace korvane::platform {
namespace {

TEST(HeadlessMessagesTest, DefaultButtonElseTheFirst) {
    struct Case {
        MessageButtons buttons;
        std::optional<MessageAnswer> defaultButton;
        MessageAnswer answer;
    };
    const Case cases[] = {
        {MessageButtons::Ok, std::nullopt, MessageAnswer::Ok},
        {MessageButtons::OkCancel, std::nullopt, MessageAnswer::Ok},
        {MessageButtons::OkCancel, MessageAnswer::Cancel, MessageAnswer::Cancel},
        {MessageButtons::YesNo, std::nullopt, MessageAnswer::Yes},
        {MessageButtons::YesNo, MessageAnswer::No, MessageAnswer::No},
        {MessageButtons::YesNoCancel, std::nullopt, MessageAnswer::Yes},
        {MessageButtons::YesNoCancel, MessageAnswer::Cancel, MessageAnswer::Cancel},
    };
    for (const Case& c : cases) {
        Message message{"text", "Korvane", MessageIcon::Question, c.buttons, c.defaultButton};
        EXPECT_EQ(DefaultAnswer(message), c.answer);
    }
}

TEST(HeadlessMessagesTest, EachBoxIsOneLineOnItsStream) {
    std::FILE* notices = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    ASSERT_TRUE(notices && errors);
    HeadlessMessages messages(notices, errors);
    messages.Error("Таблица роутинга не получена.\n\rКод ошибки: 5 ");
    EXPECT_EQ(messages.Show({"Сбросить пароль?\n\r\r", "Сброс пароля", MessageIcon::Question,
                             MessageButtons::YesNo, MessageAnswer::No}),
              MessageAnswer::No);
    messages.Notice("  Список  обновлён");

    auto read = [](std::FILE* file) {
        std::rewind(file);
        std::string text;
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    };
    EXPECT_EQ(read(errors), "Ошибка: Таблица роутинга не получена. Код ошибки: 5\n");
    EXPECT_EQ(read(notices),
              "Сброс пароля: Сбросить пароль? [Нет]\n"
              "Korvane: Список обновлён\n");
}

// Without a person, a question one of whose answers deletes data keeps the data, whatever its
// default, and the line says so.
TEST(HeadlessMessagesTest, AQuestionThatWouldDeleteDataKeepsIt) {
    std::FILE* notices = std::tmpfile();
    ASSERT_TRUE(notices);
    HeadlessMessages messages(notices, notices);
    EXPECT_EQ(
        messages.Show({"Удалить настройки и закрыть программу?", "Найдена старая версия",
                       MessageIcon::None, MessageButtons::YesNo, std::nullopt, MessageAnswer::No}),
        MessageAnswer::No);
    std::rewind(notices);
    std::string text;
    for (int c; (c = std::fgetc(notices)) != EOF;) text += static_cast<char>(c);
    std::fclose(notices);
    EXPECT_EQ(text,
              "Найдена старая версия: Удалить настройки и закрыть программу? [Нет] (nobody to "
              "ask: nothing is deleted)\n");
}

}  // namespace
}  // namespace korvane::platform
