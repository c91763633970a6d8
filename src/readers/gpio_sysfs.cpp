#include "readers/gpio_sysfs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "readers/timestamp.hpp"

namespace navletlib::gpio {

std::string linePath(std::string_view pinText, std::string_view suffix) {
    std::string path("/sys/class/gpio/gpio");
    path.append(pinText).append(suffix);
    return path;
}

bool writeText(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::close(fd);
    return true;
}

ValueFile::ValueFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0) {
        consume();  // the first read arms the file for edge events
    }
}

ValueFile::~ValueFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void ValueFile::consume() noexcept {
    char level = 0;
    const ssize_t ignored = ::read(fd_, &level, 1);
    (void)ignored;
}

std::int64_t ValueFile::waitForEdge(int timeoutMs) {
    if (!pollFor(fd_, POLLPRI | POLLERR, POLLPRI, timeoutMs)) {
        return 0;
    }
    const std::int64_t seen = readers::monotonicNanoseconds();
    ::lseek(fd_, 0, SEEK_SET);
    consume();
    return seen;
}

}  // namespace navletlib::gpio
