#pragma once
// What the windows need of the core, whichever process the core runs in: its working copy of
// the settings, the check window's controls, the update log, and its handlers by name. The
// in-process link calls the core; a front-end's link mirrors a core in another process.
#include <functional>
#include <string>
#include <vector>

#include "core/ui_commands.h"
#include "lists/check_address_form.h"
#include "settings/controls.h"

namespace korvane::core {

class KorvaneCore;

class WindowLink {
  public:
    virtual ~WindowLink() = default;
    virtual settings::Controls& controls() = 0;
    virtual lists::CheckAddressControls& checkControls() = 0;
    virtual const std::vector<std::string>& LogLines() const = 0;
    virtual int LogSelectedIndex() const = 0;
    // Runs the handler after the windows have written their edits into the working copies.
    virtual void Run(const UiCommandCall& call) = 0;
    virtual bool Ended() const = 0;

    // The state changed outside Run (a log line, an event of the core); the windows refresh.
    std::function<void()> onChanged;

  protected:
    void Changed() {
        if (onChanged) onChanged();
    }
};

class LocalWindowLink : public WindowLink {
  public:
    explicit LocalWindowLink(KorvaneCore& core);
    settings::Controls& controls() override;
    lists::CheckAddressControls& checkControls() override;
    const std::vector<std::string>& LogLines() const override;
    int LogSelectedIndex() const override;
    void Run(const UiCommandCall& call) override;
    bool Ended() const override;

  private:
    KorvaneCore& core_;
};

}  // namespace korvane::core
