#include "talmera4/core/FSaveImage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mrc/mrc.h"
#include "platform/win/Socket.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/ImageHelpers.h"

namespace {

const std::vector<std::string> kFormatOptions = {"short(16bit)", "float(32bit)"};

constexpr int32_t kShortBlockBytes = 1 << 20;

// How many taken numbers a save skips before it gives up.
constexpr int kMaxTakenNumbers = 100000;

// Pixels as 16-bit integers: truncated toward zero, clamped to the type's range, NaN as 0; counts the
// pixels the clamp changed and their range.
struct ShortRange {
    size_t count = 0;
    float lowest = 0.0f, highest = 0.0f;

    int16_t Convert(float value) {
        if (value == value && (value <= -32769.0f || value >= 32768.0f)) {
            lowest = count == 0 ? value : std::min(lowest, value);
            highest = count == 0 ? value : std::max(highest, value);
            ++count;
        }
        const float clamped = std::clamp(value, -32768.0f, 32767.0f);
        return value == value ? static_cast<int16_t>(clamped) : int16_t{0};
    }
};

}  // namespace

SettingsTable CFSaveImage::Settings() {
    SettingsTable table;
    table.Chars("Folder", 0, Folder, "/tmp")
        .Chars("Prefix", 256, Prefix, "image_")
        .Chars("Subfix", 512, Subfix, ".mrc")
        .Field("FilmNumber", 768, FilmNumber, 1)
        .Field("Format", 772, Format, FormatShort)
        .Field("Enable", 776, Enable, 1)
        .Chars("ServerIP", 777, ServerIP, "127.0.0.1")
        .Field("ServerPort", 841, ServerPort, 6000);
    return table;
}

PropertyTable CFSaveImage::Properties() {
    PropertyTable table;
    table.Group("Filename Pattern")
        .Folder("Folder", Folder, "Folder to save the image")
        .Text("Prefix", Prefix, "Prefix of the saved image")
        .Text("Subfix", Subfix, "Subfix of the saved image")
        .Int("FilmNumber", FilmNumber, "Image Number");
    table.Group("Output Format").Option("Format", Format, kFormatOptions, "16bit short or 32bit float");
    table.Group("CTFFind Server")
        .Bool("Enable", Enable, "Whether send a message to the CTFFind server")
        .Text("IP", ServerIP, "IP address of the CTFFind Server")
        .UInt16("Port", ServerPort, "Port of the CTFFind Server");
    return table;
}

bool CFSaveImage::Start() {
    return StartWorker([this] { Save(); });
}

std::string CFSaveImage::ImagePath(int32_t number) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    std::lock_guard lock(SettingsLock);
    std::string path = Folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + Prefix + digits + Subfix;
}

void CFSaveImage::Save() {
    const EmImageReader image = ReadEmImage(Context);
    if (!image) {
        Context.Log->LogError("There isn't image to save");
        return;
    }
    if (!saved_.Admit(image.Acquisition(), *Context.Log, Name, "saved")) return;
    int32_t firstNumber, format;
    bool announce;
    {
        std::lock_guard lock(SettingsLock);
        firstNumber = FilmNumber;
        format = Format;
        announce = Enable == 1;
    }
    if (firstNumber < 0) {
        Context.Log->LogErrorF("FilmNumber %d is negative. The image is not saved.", firstNumber);
        return;
    }
    // The file is created only when its name is free, so an earlier image is never replaced: a taken
    // number advances to the next free one.
    int32_t number = firstNumber;
    std::string path = ImagePath(number);
    const std::string firstPath = path;
    MRC file;
    for (int taken = 0; file.open(path.c_str(), "wbx") == 0; ++taken) {
        if (errno == EEXIST && number == INT32_MAX) {
            // Numbers stop at the largest one rather than wrap to negative ones.
            Context.Log->LogErrorF(
                "%s exists and FilmNumber %d is the largest there is. The image is not saved.", path.c_str(),
                number);
            return;
        }
        if (errno != EEXIST || taken == kMaxTakenNumbers) {
            Context.Log->LogErrorF("Failed to open %s to save", path.c_str());
            return;
        }
        path = ImagePath(++number);
    }
    if (number != firstNumber) {
        Context.Log->LogSettingChangeF("%s exists. FilmNumber is advanced to %d.", firstPath.c_str(), number);
    }
    if (!WriteImage(file, image, format)) {
        std::remove(path.c_str());
        Context.Log->LogErrorF("Failed to write image to %s", path.c_str());
        return;
    }
    saved_.Handled(image.Acquisition());
    Context.Log->LogResultF("Save image to %s", path.c_str());

    if (announce) {
        if (auto message = CtfFindMessage::ForPath(path)) {
            Message = *message;
            SendCtfFindMessage();
        } else {
            Context.Log->LogErrorF("The path %s is too long for the CTFFind server; no message is sent.",
                                   path.c_str());
        }
    }
    const int32_t next = number < INT32_MAX ? number + 1 : number;
    {
        std::lock_guard lock(SettingsLock);
        FilmNumber = next;
    }
    if (next > 9999) Context.Log->LogResult("FilmNumber must be less than 10000");
    if (number == INT32_MAX) {
        Context.Log->LogErrorF(
            "FilmNumber %d is the largest there is and stays; the next image is not saved.", number);
    }
    ShowChangedSettings();
}

// The header of the current image with the size and mode of what follows it, then the pixels; false when
// any part was not written completely.
bool CFSaveImage::WriteImage(MRC& file, const EmImageReader& image, int32_t format) {
    const float* pixels = image.Pixels();
    const int32_t nx = image.Nx();
    const int32_t ny = image.Ny();
    MRCHeader header = image.Header();
    header.nx = nx;
    header.ny = ny;
    header.nz = 1;
    header.nsymbt = 0;
    header.mode = format == FormatFloat ? 2 : 1;
    file.setHeader(&header);  // a failed header write shows in close()
    bool written = true;
    if (format == FormatFloat) {
        written = file.write2DIm(const_cast<float*>(pixels)) == static_cast<int64_t>(nx) * ny * 4;
    } else {
        // Converted in blocks of rows, so the file gets large writes without a 16-bit copy of the whole
        // image.
        const int32_t rowsPerBlock = std::max<int32_t>(1, kShortBlockBytes / (nx * 2));
        std::vector<short> block(static_cast<size_t>(rowsPerBlock) * nx);
        ShortRange beyond;
        for (int32_t y = 0; y < ny && written; y += rowsPerBlock) {
            const int32_t count = std::min(rowsPerBlock, ny - y) * nx;
            const float* source = pixels + static_cast<size_t>(y) * nx;
            for (int32_t k = 0; k < count; ++k) block[k] = beyond.Convert(source[k]);
            written = file.writenPixels(block.data(), 0, y, 0, count) == count * 2;
        }
        if (written && beyond.count > 0) {
            Context.Log->LogErrorF(
                "%zu pixels of the image lie beyond 16 bits (from %g to %g) and are saved as -32768 or "
                "32767; "
                "the header keeps the image's own minimum, maximum and mean.",
                beyond.count, static_cast<double>(beyond.lowest), static_cast<double>(beyond.highest));
        }
    }
    return file.close() && written;
}

void CFSaveImage::SendCtfFindMessage() {
    std::string ip;
    uint16_t port;
    {
        std::lock_guard lock(SettingsLock);
        ip = ServerIP;
        port = ServerPort;
    }
    // A notice that does not arrive leaves the image without its CTF estimate: the operator is told.
    platform::TcpSocket socket = platform::TcpSocket::connect(ip, port);
    const CtfFindMessage::Bytes bytes = Message.Encode();
    const bool sent = socket.valid() && socket.sendAll(bytes.data(), bytes.size()) && socket.close();
    if (!sent)
        Context.Log->LogErrorF("Failed to send the message to the CTFFind server %s:%u", ip.c_str(), port);
}
