// An owned file descriptor: closed when its owner goes, handed on by move.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <utility>

namespace prelume {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Gives the descriptor up to a new owner, such as a C library that closes it.
    [[nodiscard]] int Release() { return std::exchange(fd_, -1); }

    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// An owned handle of a library loaded with dlopen: closed when its owner
// goes, handed on by move.
class UniqueLibrary {
public:
    UniqueLibrary() = default;
    explicit UniqueLibrary(void* handle) : handle_(handle) {}
    ~UniqueLibrary() { Reset(); }
    UniqueLibrary(UniqueLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueLibrary& operator=(UniqueLibrary&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    UniqueLibrary(const UniqueLibrary&) = delete;
    UniqueLibrary& operator=(const UniqueLibrary&) = delete;

    void* Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

    void Reset(void* handle = nullptr) {
        if (handle_) ::dlclose(handle_);
        handle_ = handle;
    }

private:
    void* handle_ = nullptr;
};

}  // namespace prelume
