/*
 * Keeps the white list, the black list and the untouched-destination lines as vectors of text
 * lines. LoadLists fills them from their files at start, the add buttons append resolved addresses
 * to the two page memos, and SaveLists writes those memos back. ReadLines records in unreadable_
 * any file that exists but failed to read, and SaveList checks that set, so a failed load blocks
 * every later overwrite of that file. The free helpers turn list lines into address and mask
 * entries and match route destinations against the untouched lines.
 */
#include "lists/address_lists.h"

#include <strings.h>

#include "lists/host_names.h"
#include "lists/subnet_list.h"
#include "net/ipv4.h"
#include "platform/atomic_file.h"

namespace korvane::lists {

std::vector<ListEntry> WhiteListEntries(const std::vector<std::string>& lines) {
    std::vector<ListEntry> entries;
    for (const std::string& line : lines) {
        // Only a "#" in the first column marks a comment; a line with blanks before its "#" goes
        // to the parser.
        if (line.empty() || line.front() == '#') continue;
        const net::AddressSpec entry = net::ParseAddressSpec(line);
        // Lines the parser rejects are dropped without a message, so the result can be shorter
        // than the number of non-comment lines.
        if (entry.ok) entries.push_back({entry.address, net::PrefixToMaskText(entry.prefix)});
    }
    return entries;
}

bool IsUntouchedDestination(const std::vector<std::string>& untouched,
                            std::string_view destination) {
    for (const std::string& line : untouched) {
        if (line.size() == destination.size() &&
            strncasecmp(line.data(), destination.data(), line.size()) == 0) {
            return true;
        }
    }
    return false;
}

AddressLists::AddressLists(settings::Controls& controls, tray::TrayView& tray,
                           platform::Messages& messages, platform::Resolver& resolver,
                           ListFiles files)
    : controls_(controls),
      tray_(tray),
      messages_(messages),
      resolver_(resolver),
      files_(std::move(files)) {}

bool AddressLists::ReadLines(const std::filesystem::path& file, std::vector<std::string>& lines) {
    std::error_code error;
    // A missing file is not an error. The target vector keeps what it had and the path stays out
    // of unreadable_, so a later save writes the file normally.
    if (!std::filesystem::exists(file, error)) return false;
    try {
        // The vector is assigned only after the whole file was read and split, so a failed read
        // leaves its previous content unchanged.
        lines = SplitLines(platform::ReadWholeFile(file));
        return true;
    } catch (const platform::FileError& failure) {
        // Recording the path here makes SaveList refuse this file for the rest of the run; nothing
        // removes a path from the set.
        unreadable_.insert(file);
        messages_.Error(std::string("Не удалось прочитать список из файла. Файл не будет "
                                    "перезаписан при сохранении настроек.\n") +
                        failure.what());
        return false;
    }
}

void AddressLists::LoadLists() {
    // untouched_ has no page; the white and black lists load straight into the memo controls that
    // the settings pages show and edit.
    ReadLines(files_.untouchedDestinations, untouched_);
    ReadLines(files_.whiteList, controls_.MemoWhiteList);
    ReadLines(files_.blackList, controls_.memoWhiteList2);
}

std::string AddressLists::SaveList(const std::filesystem::path& file,
                                   const std::vector<std::string>& lines, std::string_view what) {
    // The refusal is returned as a problem text instead of writing, so a file that could not be
    // read at start is not replaced by what the page now holds.
    if (unreadable_.contains(file)) {
        return std::string(what) + " не сохранён: файл " + file.string() +
               " не удалось прочитать при запуске, и он оставлен как есть.";
    }
    try {
        // An empty vector is written too and gives an empty file; an empty result string means
        // success.
        WriteListFile(file, lines);
        return {};
    } catch (const platform::FileError& failure) {
        return std::string(what) +
               " не сохранён (папка Lists отсутствует или закрыта для записи, или диск полон?). "
               "Список остаётся в окне настроек и будет записан при следующем сохранении.\n" +
               failure.what();
    }
}

std::vector<std::string> AddressLists::SaveLists() {
    std::vector<std::string> problems;
    // Both SaveList calls run while the list is built, so a failure on the white list does not
    // stop the black list from being written.
    for (std::string problem :
         {SaveList(files_.whiteList, controls_.MemoWhiteList, "Белый список"),
          SaveList(files_.blackList, controls_.memoWhiteList2, "Черный список")}) {
        if (!problem.empty()) problems.push_back(std::move(problem));
    }
    return problems;
}

bool AddressLists::AddHost(const std::string& typed, bool commentWithTypedText,
                           std::vector<std::string>& memo) {
    const std::string host = HostFromURL(typed);
    const ResolvedHost resolved = ResolveHostBothFamilies(resolver_, host);
    // The too-long and not-found cases show an error and leave the memo untouched; the caller then
    // keeps the typed text in the edit.
    switch (resolved.status) {
        case ResolveStatus::NameTooLong:
            messages_.Error("Имя домена длиннее " + std::to_string(kMaxHostNameLength) +
                            " символов (" + std::to_string(host.size()) +
                            "), такое имя не может быть найдено в таблице DNS");
            return false;
        case ResolveStatus::NotFound:
            messages_.Error("Домен " + typed + " не был найден в таблице DNS\n\r");
            return false;
        case ResolveStatus::Found:
            break;
    }
    // The comment line comes first, then one line for each family that resolved. Found means at
    // least one address is non-empty, so a host with only IPv4 adds "# ..." and "a.b.c.d/32".
    memo.push_back("# " + (commentWithTypedText ? typed : host));
    if (!resolved.address.empty()) memo.push_back(resolved.address + "/32");
    if (!resolved.address6.empty()) memo.push_back(resolved.address6 + "/128");
    return true;
}

void AddressLists::ButtonAddUrlClick() {
    // Clearing the edit and rerunning the change handler switches the add button off again,
    // because the edit is now empty.
    if (!AddHost(controls_.EditUrl, true, controls_.MemoWhiteList)) return;
    controls_.EditUrl.clear();
    EditUrlChange();
}

void AddressLists::ButtonAddUrl2Click() {
    if (!AddHost(controls_.EditURL2, false, controls_.memoWhiteList2)) return;
    controls_.EditURL2.clear();
    EditURL2Change();
}

// The add button also stays off while its page's list is switched off: the edit is disabled then.
void AddressLists::EditUrlChange() {
    controls_.ButtonAddUrlEnabled = controls_.EditUrlEnabled && !controls_.EditUrl.empty();
}

void AddressLists::EditURL2Change() {
    controls_.ButtonAddUrl2Enabled = !controls_.EditURL2.empty();
}

void AddressLists::CheckBoxUseWhiteListClick() {
    const bool on = controls_.CheckBoxUseWhiteList;
    controls_.MemoWhiteListEnabled = on;
    controls_.EditUrlEnabled = on;
    controls_.LabelWhiteListUrlEnabled = on;
    EditUrlChange();
    // The two tray items act as a radio pair: after each click exactly one of them is checked.
    tray_.SetChecked(tray::TrayMenuItem::WhiteListOn, on);
    tray_.SetChecked(tray::TrayMenuItem::WhiteListOff, !on);
}

}  // namespace korvane::lists
