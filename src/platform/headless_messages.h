#pragma once
// Message boxes where nobody can see them (the service, a run on Qt's offscreen platform): each
// box is one line on a stream, "caption: text", and takes its default answer at once, so the
// operation goes on as if the user had pressed Enter; a question that would delete data takes
// the answer that keeps it instead, and says so. Nothing ever waits for an answer.
#include <cstdio>
#include <string>

#include "platform/messages.h"

namespace korvane::platform {

// The button Enter takes: the box's default button, else its first one.
MessageAnswer DefaultAnswer(const Message& message);
// The answer taken without a person: the one that keeps data where the box has one.
MessageAnswer UnattendedAnswer(const Message& message);

// The box as one line: line breaks become blanks; a box with a choice names the answer taken.
std::string OneLine(const Message& message);

class HeadlessMessages : public Messages {
  public:
    // Error boxes go to `errors`, all others to `notices` (both standard error in the service,
    // where the journal takes them).
    explicit HeadlessMessages(std::FILE* notices = stderr, std::FILE* errors = stderr)
        : notices_(notices), errors_(errors) {}
    MessageAnswer Show(const Message& message) override;

  private:
    std::FILE* notices_;
    std::FILE* errors_;
};

}  // namespace korvane::platform
