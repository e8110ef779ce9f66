/*
 * Reads and writes one hive's REGEDIT4 text and keeps its keys in a map from folded path to the
 * key's first spelling and its values. HiveParser walks the text line by line. It creates each
 * [key] section through CreateKeyPath and stores each value line in that key, so a file's content
 * goes through the same write path as later changes. Serialize walks the map, whose TreeOrder puts
 * every key right after its parent and keeps each subtree in one run, which SubkeyNames and
 * DeleteKeyTree also rely on. Apply replays a RegistryBatch in order, caching the last key it
 * resolved.
 */
#include "platform/registry_hive.h"

#include <algorithm>
#include <cstdio>

namespace korvane::platform {
namespace {

// Folds byte by byte, so the result always has the text's length; SubkeyNames relies on shown and
// folded names being equally long.
std::string Fold(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = FoldNameChar(c);
    return folded;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Key path components; empty ones (leading, trailing or doubled separators) are dropped.
std::vector<std::string_view> Components(std::string_view path) {
    // Example: "\Software\\X\" gives Software and X; an empty path, or one of separators alone,
    // gives no parts, which means the root.
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t end = path.find('\\');
        const std::string_view part = path.substr(0, end);
        if (!part.empty()) parts.push_back(part);
        if (end == path.npos) break;
        path.remove_prefix(end + 1);
    }
    return parts;
}

// The map key: "\Software\\MyApp\" and "software\myapp" both become software\myapp, and the root
// is "".
std::string FoldPath(std::string_view path) {
    std::string folded;
    for (std::string_view part : Components(path)) {
        if (!folded.empty()) folded += '\\';
        folded += Fold(part);
    }
    return folded;
}

// ---- REGEDIT4 text -------------------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    // Appends each run free of backslash and quote in one piece, then the escaped character, and
    // steps past it; the text a"b is written as "a\"b".
    for (std::size_t plain; !text.empty(); text.remove_prefix(plain + 1)) {
        plain = std::min(text.find_first_of("\\\""), text.size());
        out.append(text.substr(0, plain));
        if (plain == text.size()) break;
        out += '\\';
        out += text[plain];
    }
    out += '"';
}

void AppendValue(std::string& out, const RegistryValues::Entry& value) {
    char buffer[16];
    if (value.dword) {
        // A dword is always eight lowercase hex digits, e.g. 31 as dword:0000001f, which ParseData
        // reads back.
        std::snprintf(buffer, sizeof buffer, "dword:%08x", value.number);
        out += buffer;
        return;
    }
    const std::string_view text = value.text;
    if (!HasLineBreak(text)) {
        AppendQuoted(out, text);
        return;
    }
    // A quoted text cannot span lines; REGEDIT4 holds such a REG_SZ as its bytes.
    out += "hex(1):";
    // Each byte becomes two hex digits and a comma, and the closing 00 is the terminator HexText
    // drops: "a", line feed, "b" becomes hex(1):61,0a,62,00 on one line.
    for (unsigned char c : text) {
        std::snprintf(buffer, sizeof buffer, "%02x,", c);
        out += buffer;
    }
    out += "00";
}

// A line break would end the name's line in the file.
void RequireOneLineName(std::string_view name) {
    if (HasLineBreak(name)) throw RegistryError("A registry value name cannot hold a line break");
}

}  // namespace

// Holds views into the text and a reference to fileName, so both must outlive Run. The line number
// counts every line read, continuation lines of hex values included, and is what Fail reports.
class HiveParser {
  public:
    HiveParser(std::string_view text, std::string_view rootName, const std::string& fileName)
        : text_(text), rootName_(rootName), fileName_(fileName) {}

    void Run(HiveContent& content) {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);  // UTF-8 BOM
        bool sawHeader = false;
        HiveContent::Key* key = nullptr;
        while (NextLine()) {
            std::string_view line = TrimBlanks(line_);
            // Blank and ;-comment lines are skipped anywhere, even before the header; the first
            // other line must be REGEDIT4.
            if (line.empty() || line.front() == ';') continue;
            if (!sawHeader) {
                if (line != "REGEDIT4") Fail("the file does not start with REGEDIT4");
                sawHeader = true;
                continue;
            }
            if (line.front() == '[') {
                bool created;
                // A section makes its key current, creating it and its parents; a section repeated
                // later in the file adds to the same key.
                key = &content.CreateKeyPath(SectionPath(line), created);
                continue;
            }
            if (!key) Fail("a value stands before the first [key] line");
            ParseValueLine(line, content, *key);
        }
        // Only a text that is empty or holds nothing but spaces and tabs (after a BOM) passes
        // without the header, as an empty hive.
        if (!sawHeader && !TrimBlanks(text_).empty()) Fail("the file does not start with REGEDIT4");
    }

  private:
    static std::string_view TrimBlanks(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return s;
    }

    // Splits at LF and removes one trailing CR, so LF and CR LF files read alike; a final line
    // break yields no extra empty line, since next_ then equals the size.
    bool NextLine() {
        if (next_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', next_);
        if (end == text_.npos) end = text_.size();
        line_ = text_.substr(next_, end - next_);
        if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
        next_ = end + 1;
        ++lineNumber_;
        return true;
    }

    // [[noreturn]] lets the value-returning helpers end in Fail without a return statement.
    [[noreturn]] void Fail(const std::string& what) const {
        throw RegistryError("Registry file \"" + fileName_ + "\", line " +
                            std::to_string(lineNumber_) + ": " + what);
    }

    std::string SectionPath(std::string_view line) const {
        // The line starts with '[', so it is not empty; a lone "[" fails here.
        if (line.back() != ']') Fail("a [key] line lacks its closing ]");
        const std::string_view inner = line.substr(1, line.size() - 2);
        // For [HKEY_CURRENT_USER\Software\X] and that rootName, root is HKEY_CURRENT_USER, matched
        // case-insensitively, and the result is \Software\X, whose leading separator Components
        // drops; [HKEY_CURRENT_USER] alone gives "", the root key.
        const std::string_view root = inner.substr(0, inner.find('\\'));
        if (!NamesEqualFolded(root, rootName_))
            Fail("the key \"" + std::string(inner) + "\" is not in " + std::string(rootName_));
        return std::string(inner.substr(root.size()));
    }

    // A quoted text from `pos` (at the opening quote); pos ends after the closing quote.
    std::string Quoted(std::string_view line, std::size_t& pos) const {
        std::string text;
        for (++pos; pos < line.size(); ++pos) {
            char c = line[pos];
            if (c == '"') {
                ++pos;
                return text;
            }
            if (c == '\\' && pos + 1 < line.size()) {
                c = line[++pos];
                if (c != '\\' && c != '"') text += '\\';
            }
            text += c;
        }
        Fail("a quoted text is not closed");
    }

    void ParseValueLine(std::string_view line, HiveContent& content, HiveContent::Key& key) {
        std::size_t pos = 0;
        std::string name;
        // @ is the default value, stored under the empty name, which Serialize writes back as @.
        if (line.front() == '@') {
            pos = 1;
        } else if (line.front() == '"') {
            name = Quoted(line, pos);
        } else {
            Fail("expected \"name\"=value");
        }
        std::string_view rest = TrimBlanks(line.substr(pos));
        if (rest.empty() || rest.front() != '=') Fail("expected = after the value name");
        rest = TrimBlanks(rest.substr(1));
        // A name given twice in one section keeps the later value, as the write replaces it.
        content.WriteValue(key, name, ParseData(rest));
    }

    RegistryValue ParseData(std::string_view data) {
        if (!data.empty() && data.front() == '"') {
            std::size_t pos = 0;
            std::string text = Quoted(data, pos);
            if (!TrimBlanks(data.substr(pos)).empty()) Fail("text after the closing quote");
            return text;
        }
        // The prefix compares case-insensitively, so DWORD: reads too; at most eight digits keep
        // the value within 32 bits, e.g. dword:0000001f gives 31.
        if (NamesEqualFolded(data.substr(0, 6), "dword:")) {
            const std::string_view digits = data.substr(6);
            std::uint32_t value = 0;
            if (digits.empty() || digits.size() > 8) Fail("a dword needs 1 to 8 hex digits");
            for (char c : digits) value = value * 16 + HexDigit(c);
            return value;
        }
        if (NamesEqualFolded(data.substr(0, 7), "hex(1):")) return HexText(data.substr(7));
        Fail("unsupported value \"" + std::string(data.substr(0, 40)) + "\"");
    }

    // Accepts either case; any other character ends the parse with the current line's number.
    unsigned HexDigit(char c) const {
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
        c = FoldNameChar(c);
        if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
        Fail("bad hex digit");
    }

    // hex(1): bytes "xx,xx,...", continued on the next line after a trailing backslash; the
    // last byte is the terminating NUL, and NULs before it belong to the text.
    std::string HexText(std::string_view bytes) {
        std::string text;
        for (;;) {
            bool continued = !bytes.empty() && bytes.back() == '\\';
            if (continued) bytes.remove_suffix(1);
            while (!(bytes = TrimBlanks(bytes)).empty()) {
                const std::size_t comma = bytes.find(',');
                const std::string_view byte = TrimBlanks(bytes.substr(0, comma));
                if (byte.empty() || byte.size() > 2) Fail("bad hex byte");
                const char c = static_cast<char>(byte.size() == 1
                                                     ? HexDigit(byte[0])
                                                     : HexDigit(byte[0]) * 16 + HexDigit(byte[1]));
                text += c;
                // Without a further comma the rest is consumed; after a trailing comma the rest is
                // empty and the line ends.
                bytes.remove_prefix(comma == bytes.npos ? bytes.size() : comma + 1);
            }
            if (!continued) {
                // Only one final NUL is removed; bytes without a closing 00 are all kept.
                if (!text.empty() && text.back() == '\0') text.pop_back();
                return text;
            }
            if (!NextLine()) Fail("the file ends inside a hex value");
            bytes = line_;
        }
    }

    std::string_view text_;
    std::string_view rootName_;
    const std::string& fileName_;
    std::string_view line_;
    std::size_t next_ = 0;
    int lineNumber_ = 0;
};

// Example: a, a-b and a\x sort by plain byte order as a, a-b, a\x, but here as a, a\x, a-b,
// because the separator ranks 0 and every byte ranks its value plus one; so a key's descendants
// follow it with no other key between them.
bool HiveContent::TreeOrder::operator()(const std::string& a, const std::string& b) const {
    const auto rank = [](char c) { return c == '\\' ? 0 : static_cast<unsigned char>(c) + 1; };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return rank(a[i]) < rank(b[i]);
    return a.size() < b.size();
}

// The root key "" always exists: CreateKeyPath starts from it with at(), and DeleteKeyTree refuses
// to remove it.
HiveContent::HiveContent() { keys_.emplace("", Key{}); }

HiveContent HiveContent::Parse(std::string_view text, std::string_view rootName,
                               const std::string& fileName) {
    HiveContent content;
    HiveParser(text, rootName, fileName).Run(content);
    return content;
}

std::string HiveContent::Serialize(std::string_view rootName) const {
    std::string text;
    Serialize(rootName, [&](std::string_view piece) { text.append(piece); });
    return text;
}

void HiveContent::Serialize(std::string_view rootName,
                            const std::function<void(std::string_view)>& write) const {
    // Output goes to write whenever at least kPiece bytes are buffered, and the remainder goes at
    // the end through flush(1), which skips an empty buffer.
    constexpr std::size_t kPiece = 256 * 1024;
    std::string out = "REGEDIT4\n";
    out.reserve(kPiece + 4096);
    auto flush = [&](std::size_t atLeast) {
        if (out.size() < atLeast) return;
        write(out);
        out.clear();
    };
    for (const auto& [folded, key] : keys_) {
        // The root section is written only when it holds values; other keys are written even when
        // empty, so created keys survive a rewrite.
        if (folded.empty() && key.values.Empty()) continue;
        out += "\n[";
        out += rootName;
        // The root's section is just [rootName]; others add a separator and the key's first
        // spelling, e.g. [HKEY_CURRENT_USER\Software\X].
        if (!folded.empty()) out += '\\';
        out += key.path;
        out += "]\n";
        key.values.ForEach([&](const RegistryValues::Entry& value) {
            if (value.name.empty())
                out += '@';
            else
                AppendQuoted(out, value.name);
            out += '=';
            AppendValue(out, value);
            out += '\n';
            // Checked after each value too, so a key with very many values is still written in
            // pieces.
            flush(kPiece);
        });
        flush(kPiece);
    }
    flush(1);
}

const HiveContent::Key* HiveContent::FindKey(std::string_view path) const {
    // Any spelling of the path, with any extra separators, finds the same key through FoldPath.
    const auto it = keys_.find(FoldPath(path));
    return it == keys_.end() ? nullptr : &it->second;
}

bool HiveContent::KeyExists(std::string_view path) const { return FindKey(path) != nullptr; }

std::optional<RegistryValue> HiveContent::FindValue(std::string_view path,
                                                    std::string_view name) const {
    const Key* key = FindKey(path);
    if (!key) return std::nullopt;
    const std::optional<RegistryValues::Entry> entry = key->values.Find(name);
    if (!entry) return std::nullopt;
    return entry->Value();
}

std::vector<std::string> HiveContent::ValueNames(std::string_view path) const {
    std::vector<std::string> names;
    if (const Key* key = FindKey(path))
        key->values.ForEach(
            [&](const RegistryValues::Entry& value) { names.emplace_back(value.name); });
    return names;
}

void HiveContent::ForEachValueName(std::string_view path,
                                   const std::function<void(std::string_view)>& visit) const {
    if (const Key* key = FindKey(path))
        key->values.ForEach([&](const RegistryValues::Entry& value) { visit(value.name); });
}

std::vector<std::string> HiveContent::SubkeyNames(std::string_view path) const {
    std::vector<std::string> names;
    std::string prefix = FoldPath(path);
    if (!prefix.empty()) prefix += '\\';
    // Children of software are the keys after "software\" that share that prefix; upper_bound
    // skips the key itself and, for the root, its "" entry.
    for (auto it = keys_.upper_bound(prefix); it != keys_.end(); ++it) {
        const std::string& folded = it->first;
        if (folded.compare(0, prefix.size(), prefix) != 0) break;
        // In TreeOrder grandchildren lie between children, so they are skipped rather than ending
        // the loop.
        if (folded.find('\\', prefix.size()) != folded.npos) continue;  // a grandchild
        const std::string& shown = it->second.path;
        names.push_back(shown.substr(shown.size() - (folded.size() - prefix.size())));
    }
    return names;
}

// Walks the parts from the root, creating each missing level with its parent's shown path plus the
// part as given; an existing level keeps its spelling. Example: after Software\Foo, creating
// SOFTWARE\foo\Bar adds Software\Foo\Bar. created is true when any level was new.
HiveContent::Key& HiveContent::CreateKeyPath(std::string_view path, bool& created) {
    created = false;
    Key* key = &keys_.at("");
    std::string folded;
    for (std::string_view part : Components(path)) {
        if (HasLineBreak(part)) throw RegistryError("A registry key name cannot hold a line break");
        const std::string shownParent = key->path;
        if (!folded.empty()) folded += '\\';
        folded += Fold(part);
        auto [it, inserted] = keys_.try_emplace(folded);
        if (inserted) {
            it->second.path =
                shownParent.empty() ? std::string(part) : shownParent + '\\' + std::string(part);
            created = true;
        }
        key = &it->second;
    }
    return *key;
}

bool HiveContent::CreateKey(std::string_view path) {
    bool created;
    CreateKeyPath(path, created);
    return created;
}

bool HiveContent::WriteValue(std::string_view path, std::string_view name,
                             const RegistryValue& value) {
    bool created;
    Key& key = CreateKeyPath(path, created);
    // The value is written before created is tested, so the write happens even when the key was
    // just created.
    return WriteValue(key, name, value) || created;
}

bool HiveContent::WriteValue(Key& key, std::string_view name, const RegistryValue& value) {
    RequireOneLineName(name);
    return key.values.Write(name, value);
}

bool HiveContent::DeleteValue(std::string_view path, std::string_view name) {
    const auto key = keys_.find(FoldPath(path));
    // Unlike a write, a missing key is not created; the result is false.
    return key != keys_.end() && key->second.values.Erase(name);
}

bool HiveContent::DeleteKeyTree(std::string_view path) {
    // Deleting a removes a, a\x and a\x\y, which TreeOrder keeps in one run right after a, and
    // stops at a-b; an empty or separators-only path names the root and throws.
    const std::string folded = FoldPath(path);
    if (folded.empty()) throw RegistryError("The root of a hive cannot be deleted");
    const auto first = keys_.find(folded);
    if (first == keys_.end()) return false;
    const std::string prefix = folded + '\\';
    auto last = std::next(first);
    while (last != keys_.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
    keys_.erase(first, last);
    return true;
}

bool HiveContent::Apply(const RegistryBatch& batch) {
    using Kind = RegistryBatch::Change::Kind;
    bool changed = false;
    // The key of the last write or delete; a key tree deletion may remove it.
    std::uint32_t resolvedIndex = 0;
    Key* resolved = nullptr;
    // Caches the key of index resolvedIndex so a run of changes to one path folds and looks it up
    // once. A lookup that finds no key returns null without caching, so a later write to that
    // index still creates the key.
    auto keyFor = [&](std::uint32_t index, bool create) -> Key* {
        if (resolved && resolvedIndex == index) return resolved;
        const std::string& path = batch.KeyPaths()[index];
        if (create) {
            bool created;
            resolved = &CreateKeyPath(path, created);
            // A cache hit is a key known to exist, so skipping creation then loses no change.
            changed = changed || created;
        } else {
            const auto it = keys_.find(FoldPath(path));
            if (it == keys_.end()) return nullptr;
            resolved = &it->second;
        }
        resolvedIndex = index;
        return resolved;
    };
    for (const RegistryBatch::Change& change : batch.Changes()) {
        switch (change.kind) {
            case Kind::CreateKey:
                keyFor(change.key, true);
                break;
            case Kind::Write: {
                Key& key = *keyFor(change.key, true);
                const std::string_view name = batch.Name(change);
                RequireOneLineName(name);
                // Written from the batch's buffer without building a RegistryValue; the write
                // comes before || changed so it always runs, and a value equal to the stored one
                // leaves changed as it was.
                changed = key.values.Write(name, change.dword, batch.Text(change),
                                           change.dword ? batch.Dword(change) : 0) ||
                          changed;
                break;
            }
            case Kind::DeleteValue:
                if (Key* key = keyFor(change.key, false))
                    changed = key->values.Erase(batch.Name(change)) || changed;
                break;
            case Kind::DeleteKeyTree:
                // The next change resolves its path again.
                resolved = nullptr;
                changed = DeleteKeyTree(batch.KeyPaths()[change.key]) || changed;
                break;
        }
    }
    return changed;
}

}  // namespace korvane::platform
