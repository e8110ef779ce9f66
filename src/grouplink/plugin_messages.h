#pragma once
// The plug-in's message boxes: Qt boxes inside a Qt Widgets program on a screen; otherwise
// through the host's KorvaneShowMessage when the process offers it (the program's plug-in
// runner), else one line on standard error (the service, a command-line host, offscreen).
#include "platform/messages.h"

namespace korvane::grouplink {

// True when the process runs a QApplication on a real screen and this is its thread.
bool HasDisplay();

class PluginMessages : public platform::Messages {
  public:
    platform::MessageAnswer Show(const platform::Message& message) override;
};

}  // namespace korvane::grouplink
