#pragma once
// Counts how often a hive file in a folder is replaced by a rename (one per hive rewrite).
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace korvane::test {

class RewriteCounter {
  public:
    // Counts renames onto files whose names end in `suffix`.
    explicit RewriteCounter(const std::filesystem::path& folder, std::string suffix = ".reg")
        : fd_(inotify_init1(IN_NONBLOCK)), suffix_(std::move(suffix)) {
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~RewriteCounter() { close(fd_); }
    RewriteCounter(const RewriteCounter&) = delete;
    RewriteCounter& operator=(const RewriteCounter&) = delete;

    int Count() {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if (event->len > 0 && std::string(event->name).ends_with(suffix_)) ++count_;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

  private:
    int fd_;
    std::string suffix_;
    int count_ = 0;
};

}  // namespace korvane::test
