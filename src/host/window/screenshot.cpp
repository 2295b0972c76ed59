#include "host/window/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/image/png_writer.h"
#include "host/show_folder.h"

namespace host {

namespace {

bool IsFolder(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// XDG_PICTURES_DIR="$HOME/Pictures" in the desktop's user-dirs.dirs.
std::string DesktopPicturesFolder(const std::string& home) {
    std::string config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c)
        config = c;
    else
        config = home + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_PICTURES_DIR=";
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        return value;
    }
    return {};
}

// Creates `path` only if nothing is there yet.
std::FILE* CreateNew(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

template <typename WriteFn>
bool WriteFile(std::FILE* file, const std::string& path, WriteFn write, std::string& error) {
    errno = 0;
    bool ok = write(file, error);
    // The PNG library says only "Write Error"; the stream knows why (a full
    // disk, the file size limit).
    if (!ok && std::ferror(file) && errno != 0) error = std::strerror(errno);
    if (ok && std::fflush(file) != 0) {
        ok = false;
        error = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = std::strerror(errno);
    }
    if (!ok) {
        std::remove(path.c_str());
        error = path + ": " + error;
    }
    return ok;
}

}  // namespace

std::string ScreenshotFolder() {
    // Where the user started us: the program may have moved into the
    // installed show's folder since.
    const std::string start = StartFolder().empty() ? "." : StartFolder();
    if (access(start.c_str(), W_OK) == 0) return start;
    const char* homeEnv = std::getenv("HOME");
    const std::string home = homeEnv && *homeEnv ? homeEnv : "";
    if (home.empty()) {
        // Where we are now, which may be the show's folder: named in full,
        // so that the message says where the picture went.
        std::error_code ec;
        const std::filesystem::path here = std::filesystem::current_path(ec);
        return ec ? std::string(".") : here.string();
    }
    const std::string desktop = DesktopPicturesFolder(home);
    if (IsFolder(desktop) && access(desktop.c_str(), W_OK) == 0) return desktop;
    const std::string pictures = home + "/Pictures";
    if (IsFolder(pictures) && access(pictures.c_str(), W_OK) == 0) return pictures;
    return home;
}

std::vector<std::string> SaveScreenshot(const std::string& folder, const Picture& picture,
                                        const WindowImage* window, std::string& error) {
    std::vector<std::string> saved;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() < size_t(picture.width) * size_t(picture.height)) {
        error = "there is no picture on the screen yet";
        return saved;
    }
    // Numbers are looked for from where the last one was found, so a long
    // session does not try every taken name again.
    static int next = 1;
    std::string name, base, windowName;
    std::FILE* file = nullptr;
    std::FILE* windowFile = nullptr;
    for (int tries = 0; tries < 10000 && !file; ++tries) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "kestrel-%04d", next);
        base = folder + "/" + stem;
        name = base + ".png";
        next = next >= 9999 ? 1 : next + 1;
        file = CreateNew(name);
        if (!file && errno != EEXIST) {
            error = name + ": " + std::strerror(errno);
            return saved;
        }
        if (!file || !window) continue;
        // A pair shares its number: both names must be free.
        windowName = base + "-window.png";
        windowFile = CreateNew(windowName);
        if (windowFile) break;
        const int why = errno;
        std::fclose(file);
        std::remove(name.c_str());
        file = nullptr;
        if (why != EEXIST) {
            error = windowName + ": " + std::strerror(why);
            return saved;
        }
    }
    if (!file) {
        error = "every name from kestrel-0001.png to kestrel-9999.png is taken in " + folder;
        return saved;
    }
    uint8_t palette[768];
    for (int i = 0; i < 768; ++i) palette[i] = Picture::To8Bit(picture.dac[i]);
    bool ok = WriteFile(
        file, name,
        [&](std::FILE* f, std::string& why) {
            return WritePalettePng(f, picture.width, picture.height, picture.pixels.data(), picture.width, palette,
                                   why);
        },
        error);
    if (!ok) {
        if (windowFile) {
            std::fclose(windowFile);
            std::remove(windowName.c_str());
        }
        return saved;
    }
    saved.push_back(name);
    if (!window) return saved;
    if (WriteFile(
            windowFile, windowName,
            [&](std::FILE* f, std::string& why) {
                return WritePng(f, window->width, window->height, window->rgb.data(),
                                std::ptrdiff_t(window->width) * 3, why);
            },
            error))
        saved.push_back(windowName);
    return saved;
}

}  // namespace host
