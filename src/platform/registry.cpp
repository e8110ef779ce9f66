/*
 * Keeps the machine and user hives as text files, one per folder, with a parsed cache per hive.
 * Every public method takes the in-process mutex. Reads go through State::Current, which re-parses
 * only when the file's identity changed. Writes go through State::Modify: it takes an exclusive
 * flock on a ".lock" file beside the hive, re-reads the current content, applies the change,
 * writes the file atomically, and then Remember records the identity of the new version.
 * RegistryBatch packs many changes into one text buffer, so Apply changes the file once.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/registry_hive.h"

namespace korvane::platform {
namespace {

// Produces text such as: Cannot open lock file "/x/HKEY_LOCAL_MACHINE.reg.lock": Permission
// denied.
[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file, int error) {
    throw RegistryError(what + " \"" + file.string() + "\": " + std::strerror(error));
}

// The machine hive holds the password's digest: only its owner reads it. The user's hive keeps
// whatever mode its user gave it.
std::optional<mode_t> PrivateMode(Hive hive) {
    // Passed to WriteFileAtomically; nullopt leaves the mode up to that call.
    if (hive == Hive::LocalMachine) return 0600;
    return std::nullopt;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Compares seconds first, and nanoseconds only when the seconds are equal.
bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Which version of a hive file the cache holds. Every version we write gets a later mtime
// than the one it replaces, so the identity never repeats even when an inode is reused.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity Of(const struct stat& st) {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    // Two absent files compare equal, because an absent identity keeps every field at its default;
    // the cached empty hive is then reused.
    bool operator==(const FileIdentity& o) const {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               SameTime(modified, o.modified) && SameTime(changed, o.changed);
    }
};

// Closes on every exit, including the exceptions Fail throws. Copying is deleted so that no
// descriptor is closed twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// `loaded` false forces the next Current to read the file again.
struct CachedHive {
    bool loaded = false;
    FileIdentity identity;
    HiveContent content;
};

std::filesystem::path EnvironmentFolder(const char* variable) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

const char* HiveName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

struct Registry::State {
    // Indexed by the Hive value cast to int, as are `hives`.
    std::filesystem::path folders[2];
    std::mutex mutex;  // the caches below
    CachedHive hives[2];

    std::filesystem::path File(Hive hive) const {
        // For example, folder /var/lib/korvane gives /var/lib/korvane/HKEY_LOCAL_MACHINE.reg.
        return folders[static_cast<int>(hive)] / (std::string(HiveName(hive)) + ".reg");
    }

    // The hive as its file holds it now; re-read only when the file changed.
    const HiveContent& Current(Hive hive) {
        CachedHive& cache = hives[static_cast<int>(hive)];
        const std::filesystem::path file = File(hive);
        struct stat st {};
        FileIdentity now;
        // A missing file is an empty hive, not an error; any other stat failure throws.
        if (stat(file.c_str(), &st) == 0)
            now = FileIdentity::Of(st);
        else if (errno != ENOENT)
            Fail("Cannot read registry file", file, errno);
        if (cache.loaded && cache.identity == now) return cache.content;

        // The cache is marked stale before the re-read, so if open, read or Parse throws, it stays
        // stale.
        cache.loaded = false;
        if (!now.exists) {
            cache.content = HiveContent();
        } else {
            // Identity and bytes from one open file, so a rename in between cannot pair a
            // new identity with old content.
            FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
            if (fd.get() < 0) Fail("Cannot open registry file", file, errno);
            if (fstat(fd.get(), &st) != 0) Fail("Cannot read registry file", file, errno);
            // The identity stored is the one fstat gives for the file actually read, replacing the
            // earlier stat result.
            now = FileIdentity::Of(st);
            std::string text;
            try {
                text = ReadOpenFile(fd.get(), file);
            } catch (const FileError& e) {
                // File errors are rethrown as RegistryError, so callers catch a single type.
                throw RegistryError(e.what());
            }
            cache.content = HiveContent::Parse(text, HiveName(hive), file);
        }
        cache.identity = now;
        cache.loaded = true;
        return cache.content;
    }

    // Applies `change` to the file's current content under the hive's lock and writes the
    // result back atomically when something changed. Returns what `change` returned.
    bool Modify(Hive hive, const std::function<bool(HiveContent&)>& change) {
        const std::filesystem::path file = File(hive);
        std::error_code error;
        // The folder must exist before the lock file can be created in it.
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) Fail("Cannot create the folder of registry file", file, error.value());
        const std::filesystem::path lockFile = file.string() + ".lock";
        // The separate lock file, mode 0600, serializes writers across processes. The lock is held
        // until `lock` closes when Modify returns.
        FileDescriptor lock(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (lock.get() < 0) Fail("Cannot open lock file", lockFile, errno);
        // flock is retried when a signal interrupts it.
        while (flock(lock.get(), LOCK_EX) != 0)
            if (errno != EINTR) Fail("Cannot lock", lockFile, errno);

        CachedHive& cache = hives[static_cast<int>(hive)];
        // The re-read happens under the lock, so the change applies to the latest version on disk,
        // including one another process wrote.
        Current(hive);
        const FileIdentity before = cache.identity;
        bool changed;
        try {
            changed = change(cache.content);
            // An unchanged hive is not rewritten, and its identity stays as it is.
            if (changed)
                WriteFileAtomically(
                    file,
                    [&](const ByteSink& sink) { cache.content.Serialize(HiveName(hive), sink); },
                    PrivateMode(hive));
        } catch (const FileError& e) {
            // The in-memory content was changed but the file write failed, so the cache must be
            // re-read from the file.
            cache.loaded = false;
            throw RegistryError(e.what());
        } catch (...) {
            cache.loaded = false;  // the content may be half-changed; the file is not
            throw;
        }
        if (changed) Remember(cache, file, before);
        return changed;
    }

    // Records the identity of the version just written, after making its mtime later than
    // that of the version it replaced (timestamps are coarse; inodes get reused).
    static void Remember(CachedHive& cache, const std::filesystem::path& file,
                         const FileIdentity& before) {
        struct stat st {};
        // If the new file's mtime is not later than the replaced version's, it is set to the old
        // mtime plus 1 ns, leaving atime untouched. For example, an old mtime of 100.999999999
        // becomes 101.000000000 after the carry below.
        if (stat(file.c_str(), &st) == 0 && before.exists && !Later(st.st_mtim, before.modified)) {
            timespec times[2] = {{0, UTIME_OMIT}, before.modified};
            if (++times[1].tv_nsec == 1000000000) {
                times[1].tv_nsec = 0;
                ++times[1].tv_sec;
            }
            // A failed utimensat is ignored; the identity simply records whatever stat shows next.
            utimensat(AT_FDCWD, file.c_str(), times, 0);
        }
        // If the file cannot be stat'ed, the cache is marked stale, so the next read goes back to
        // the file.
        if (stat(file.c_str(), &st) != 0) {
            cache.loaded = false;
            return;
        }
        cache.identity = FileIdentity::Of(st);
    }
};

std::uint32_t RegistryBatch::KeyOf(const std::string& keyPath) {
    // Only consecutive repeats share an index. For example, keys A, A, B, A get indexes 0, 0, 1,
    // 2.
    if (keyPaths_.empty() || keyPaths_.back() != keyPath) keyPaths_.push_back(keyPath);
    return static_cast<std::uint32_t>(keyPaths_.size() - 1);
}

void RegistryBatch::Add(Change::Kind kind, const std::string& keyPath, std::string_view name,
                        std::string_view text, std::uint32_t dword, bool isDword) {
    // Lengths are stored as 32 bits, so anything longer is refused before a length is truncated.
    constexpr std::size_t kLargest = std::numeric_limits<std::uint32_t>::max();
    if (name.size() > kLargest || text.size() > kLargest)
        throw RegistryError("A registry value name or text is too long");
    // Each change records its key index, the name's length, either the DWORD itself or the text's
    // length, and the offset in texts_ where the name starts, with the text right after it.
    Change change{kind,
                  isDword,
                  KeyOf(keyPath),
                  static_cast<std::uint32_t>(name.size()),
                  isDword ? dword : static_cast<std::uint32_t>(text.size()),
                  texts_.size()};
    texts_.append(name).append(text);
    changes_.push_back(change);
}

RegistryValue RegistryBatch::Value(const Change& change) const {
    // A DWORD is returned from the stored value; a string is copied out of texts_.
    if (change.dword) return change.data;
    return std::string(Text(change));
}

void RegistryBatch::CreateKey(const std::string& keyPath) {
    Add(Change::Kind::CreateKey, keyPath, {}, {}, 0, false);
}
void RegistryBatch::WriteString(const std::string& keyPath, std::string_view name,
                                std::string_view value) {
    Add(Change::Kind::Write, keyPath, name, value, 0, false);
}
void RegistryBatch::WriteDword(const std::string& keyPath, std::string_view name,
                               std::uint32_t value) {
    Add(Change::Kind::Write, keyPath, name, {}, value, true);
}
void RegistryBatch::DeleteValue(const std::string& keyPath, std::string_view name) {
    Add(Change::Kind::DeleteValue, keyPath, name, {}, 0, false);
}
void RegistryBatch::DeleteKeyTree(const std::string& keyPath) {
    Add(Change::Kind::DeleteKeyTree, keyPath, {}, {}, 0, false);
}

// Both hives share one folder.
Registry::Registry(const std::filesystem::path& folder) : Registry(folder, folder) {}

Registry::Registry(const std::filesystem::path& machineFolder,
                   const std::filesystem::path& userFolder)
    : state_(std::make_unique<State>()) {
    state_->folders[static_cast<int>(Hive::LocalMachine)] = machineFolder;
    state_->folders[static_cast<int>(Hive::CurrentUser)] = userFolder;
}

Registry Registry::FromEnvironment() {
    // KORVANE_REGISTRY_DIR puts both hives in one folder. Otherwise the machine hive is in
    // /var/lib/korvane and the user hive in XDG_CONFIG_HOME/korvane or HOME/.config/korvane. With
    // neither set, the user hive goes under the relative path .config/korvane.
    const std::filesystem::path shared = EnvironmentFolder("KORVANE_REGISTRY_DIR");
    if (!shared.empty()) return Registry(shared);
    std::filesystem::path config = EnvironmentFolder("XDG_CONFIG_HOME");
    if (config.empty()) config = EnvironmentFolder("HOME") / ".config";
    return Registry("/var/lib/korvane", config / "korvane");
}

Registry::~Registry() = default;
// A moved-from Registry has a null state_ and must not be used.
Registry::Registry(Registry&&) noexcept = default;
Registry& Registry::operator=(Registry&&) noexcept = default;

std::filesystem::path Registry::HiveFile(Hive hive) const { return state_->File(hive); }

// Uses lstat, so links are skipped as non-regular. Only files owned by this effective user are
// changed, and group and other bits are removed, so 0644 becomes 0600.
void Registry::KeepMachineHivePrivate() const {
    const std::filesystem::path hive = HiveFile(Hive::LocalMachine);
    for (const std::filesystem::path& file :
         {hive, std::filesystem::path(hive.string() + ".lock")}) {
        struct stat st {};
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        if ((st.st_mode & 077) != 0) chmod(file.c_str(), st.st_mode & 0700);
    }
}

bool Registry::KeyExists(Hive hive, const std::string& keyPath) const {
    // Reads lock the mutex too, because Current updates the cache.
    std::lock_guard guard(state_->mutex);
    return state_->Current(hive).KeyExists(keyPath);
}

bool Registry::ValueExists(Hive hive, const std::string& keyPath, const std::string& name) const {
    std::lock_guard guard(state_->mutex);
    return state_->Current(hive).FindValue(keyPath, name).has_value();
}

std::optional<RegistryValue> Registry::ReadValue(Hive hive, const std::string& keyPath,
                                                 const std::string& name) const {
    std::lock_guard guard(state_->mutex);
    return state_->Current(hive).FindValue(keyPath, name);
}

std::optional<std::string> Registry::ReadString(Hive hive, const std::string& keyPath,
                                                const std::string& name) const {
    // ReadValue takes the lock itself. A value of the other type reads as absent, so a DWORD read
    // as a string gives nullopt.
    std::optional<RegistryValue> value = ReadValue(hive, keyPath, name);
    if (!value || !std::holds_alternative<std::string>(*value)) return std::nullopt;
    return std::get<std::string>(std::move(*value));
}

std::optional<std::uint32_t> Registry::ReadDword(Hive hive, const std::string& keyPath,
                                                 const std::string& name) const {
    std::optional<RegistryValue> value = ReadValue(hive, keyPath, name);
    if (!value || !std::holds_alternative<std::uint32_t>(*value)) return std::nullopt;
    return std::get<std::uint32_t>(*value);
}

std::vector<std::string> Registry::ValueNames(Hive hive, const std::string& keyPath) const {
    std::lock_guard guard(state_->mutex);
    return state_->Current(hive).ValueNames(keyPath);
}

std::vector<std::string> Registry::SubkeyNames(Hive hive, const std::string& keyPath) const {
    std::lock_guard guard(state_->mutex);
    return state_->Current(hive).SubkeyNames(keyPath);
}

void Registry::ForEachValueName(Hive hive, const std::string& keyPath,
                                const std::function<void(std::string_view)>& visit) const {
    std::lock_guard guard(state_->mutex);
    state_->Current(hive).ForEachValueName(keyPath, visit);
}

void Registry::CreateKey(Hive hive, const std::string& keyPath) {
    std::lock_guard guard(state_->mutex);
    // Whether the key was new is not reported.
    state_->Modify(hive, [&](HiveContent& content) { return content.CreateKey(keyPath); });
}

void Registry::WriteString(Hive hive, const std::string& keyPath, const std::string& name,
                           const std::string& value) {
    std::lock_guard guard(state_->mutex);
    state_->Modify(hive, [&](HiveContent& c) { return c.WriteValue(keyPath, name, value); });
}

void Registry::WriteDword(Hive hive, const std::string& keyPath, const std::string& name,
                          std::uint32_t value) {
    std::lock_guard guard(state_->mutex);
    state_->Modify(hive, [&](HiveContent& c) { return c.WriteValue(keyPath, name, value); });
}

bool Registry::DeleteValue(Hive hive, const std::string& keyPath, const std::string& name) {
    std::lock_guard guard(state_->mutex);
    return state_->Modify(hive, [&](HiveContent& c) { return c.DeleteValue(keyPath, name); });
}

bool Registry::DeleteKeyTree(Hive hive, const std::string& keyPath) {
    std::lock_guard guard(state_->mutex);
    return state_->Modify(hive, [&](HiveContent& c) { return c.DeleteKeyTree(keyPath); });
}

void Registry::Apply(Hive hive, const RegistryBatch& batch) {
    // An empty batch returns at once, without taking the lock or touching the file.
    if (batch.Empty()) return;
    std::lock_guard guard(state_->mutex);
    state_->Modify(hive, [&](HiveContent& content) { return content.Apply(batch); });
}

std::optional<RegistryKey> RegistryKey::Open(Registry& registry, Hive hive,
                                             const std::string& keyPath, bool canCreate) {
    // With canCreate, the key is created, writing the hive if it was missing. Otherwise a missing
    // key yields nullopt.
    if (canCreate)
        registry.CreateKey(hive, keyPath);
    else if (!registry.KeyExists(hive, keyPath))
        return std::nullopt;
    return RegistryKey(registry, hive, keyPath);
}

}  // namespace korvane::platform
