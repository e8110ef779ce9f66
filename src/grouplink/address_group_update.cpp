/*
 * Rewrites one address group of a filter set from the host's subnet list. UpdateAddressGroup reads
 * the list's IPv4 ranges and merges them, converts the filter set from its 8-bit charset, and
 * parses it as XML. It then replaces the named group, converts the result back, and writes both
 * the filter set and its reload copy atomically. Every failure it catches ends in one message and
 * a result of 0.
 */
#include "grouplink/address_group_update.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "grouplink/address_group.h"
#include "grouplink/code_page.h"
#include "grouplink/fatal_error.h"
#include "grouplink/list_reader.h"
#include "grouplink/xml_model.h"
#include "platform/atomic_file.h"

namespace korvane::grouplink {
namespace {

using platform::MessageButtons;
using platform::MessageIcon;

constexpr const char* kListFile = "tarvel-list.lst";

}  // namespace

std::string ReloadFileName(const std::string& filterSetName) {
    const std::size_t slash = filterSetName.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot that lies before the last slash belongs to a folder and is ignored: "/a/b/set.xml"
    // gives "/a/b/set.reload", and "/a.b/set" gives "/a.b/set.reload".
    const std::size_t dot = filterSetName.find_last_of('.');
    const std::size_t nameEnd =
        dot == std::string::npos || dot < nameStart ? filterSetName.size() : dot;
    return filterSetName.substr(0, nameEnd) + ".reload";
}

int UpdateAddressGroup(const AddressGroupTarget& target, platform::Messages& messages) {
    const auto show = [&](const std::string& text, MessageIcon icon) {
        messages.Show({text, target.caption, icon, MessageButtons::Ok});
    };
    try {
        const std::string listsFolder =
            target.listsFolder.empty() ? target.pluginFolder + "Lists/" : target.listsFolder;
        std::size_t ipv6LeftOut = 0;
        const AddressRangeSet ranges =
            ReadAddressRanges(platform::ReadWholeFile(listsFolder + kListFile), &ipv6LeftOut);

        // Resolved against the plug-in folder without changing the host's current folder.
        std::string filterSet = target.filterSetName;
        // A name without a leading slash is relative, so it is prefixed with the plug-in folder,
        // which ends in "/".
        if (!filterSet.starts_with('/')) filterSet = target.pluginFolder + filterSet;

        const std::string text = Utf8ToAnsi(platform::ReadWholeFile(filterSet), target.charset);
        XmlDocument document;
        ReadSettings settings;
        const auto parsed = document.Parse(text, &settings);
        // An error found by the reader stops the update with the reader's own text and no icon,
        // and both files stay as they are.
        if (settings.errorFound) {
            show(settings.errorText, MessageIcon::None);
            return 0;
        }
        // Only a failed parse of text that holds some markup stops the update here; a text with no
        // '<' at all goes on to ApplyAddressGroup.
        if (!parsed && text.find('<') != std::string::npos) {
            // Writing back what was read would drop the unfinished element and all in it.
            show("The filter set \"" + filterSet +
                     "\" has no complete root element; it was left unchanged.",
                 MessageIcon::Error);
            return 0;
        }

        ApplyAddressGroup(document, target.groupName, ranges.Ranges());
        const std::string bytes = AnsiToUtf8(document.Serialize(), target.charset);

        // Each file is replaced by one rename: no moment without a filter set. A killed
        // earlier update may have left its temporaries beside it.
        platform::RemoveStaleTemporaries(std::filesystem::path(filterSet).parent_path());
        platform::WriteFileAtomically(filterSet, bytes);
        // The reload copy is written only after the filter set has been written; an exception from
        // the first write skips the second.
        platform::WriteFileAtomically(ReloadFileName(filterSet), bytes);
        // The count is capped so that the sum stays within int32. For example, 3 IPv6 lines left
        // out give 4.
        return 1 + static_cast<int>(std::min<std::size_t>(ipv6LeftOut, INT32_MAX - 1));
    } catch (const platform::FileError& error) {
        show(error.what(), MessageIcon::Error);
    } catch (const FatalError& error) {
        show(error.what(), MessageIcon::Error);
    } catch (const std::bad_alloc&) {
        show("Out of memory.", MessageIcon::Error);
    }
    // This is reached only after one of the caught exceptions has been shown.
    return 0;
}

}  // namespace korvane::grouplink
