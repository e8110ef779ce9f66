/*
 * Renders a message box as one line on a stream and answers it without a person. Show writes
 * OneLine's text and returns UnattendedAnswer, so the printed answer and the returned one always
 * agree.
 */
#include "platform/headless_messages.h"

namespace korvane::platform {

namespace {

const char* AnswerText(MessageAnswer answer) {
    switch (answer) {
        case MessageAnswer::Ok:
            return "ОК";
        case MessageAnswer::Cancel:
            return "Отмена";
        case MessageAnswer::Yes:
            return "Да";
        case MessageAnswer::No:
            return "Нет";
    }
    return "";
}

}  // namespace

// An explicit default button wins. Otherwise YesNo and YesNoCancel boxes take Yes, and Ok and
// OkCancel boxes take Ok.
MessageAnswer DefaultAnswer(const Message& message) {
    if (message.defaultButton) return *message.defaultButton;
    switch (message.buttons) {
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
            return MessageAnswer::Yes;
        case MessageButtons::Ok:
        case MessageButtons::OkCancel:
            break;
    }
    return MessageAnswer::Ok;
}

MessageAnswer UnattendedAnswer(const Message& message) {
    return message.keepingAnswer.value_or(DefaultAnswer(message));
}

// Runs of blanks and line breaks collapse to one blank, and leading ones are dropped. For example,
// caption "Lists" with text "Keep\r\n  it? " gives "Lists: Keep it?". With empty text the trimming
// also removes the blank after the colon, leaving "Lists:".
std::string OneLine(const Message& message) {
    std::string line = message.caption + ": ";
    bool blank = true;  // no blank right after the colon, none doubled
    for (char c : message.text) {
        const bool lineBreak = c == '\n' || c == '\r';
        if (lineBreak || c == ' ') {
            if (!blank) line += ' ';
            blank = true;
            continue;
        }
        line += c;
        blank = false;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (message.buttons != MessageButtons::Ok)
        line += std::string(" [") + AnswerText(UnattendedAnswer(message)) + "]";
    if (message.keepingAnswer) line += " (nobody to ask: nothing is deleted)";
    return line;
}

MessageAnswer HeadlessMessages::Show(const Message& message) {
    std::FILE* stream = message.icon == MessageIcon::Error ? errors_ : notices_;
    std::fprintf(stream, "%s\n", OneLine(message).c_str());
    std::fflush(stream);
    return UnattendedAnswer(message);
}

}  // namespace korvane::platform
