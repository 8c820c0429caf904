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

// A pixel as a 16-bit integer: truncated toward zero, clamped to the type's range, NaN as 0.
int16_t ToShortPixel(float value) {
    const float clamped = std::clamp(value, -32768.0f, 32767.0f);
    return value == value ? static_cast<int16_t>(clamped) : int16_t{0};
}

}  // namespace

void CFSaveImage::Record(win::RecordFields& r) {
    r.Chars(Folder);
    r.Chars(Prefix);
    r.Chars(Subfix);
    r.Field(FilmNumber);
    r.Field(Format);
    r.Field(Enable);
    r.Chars(ServerIP);
    r.Field(ServerPort);
}

void CFSaveImage::Init() {
    Register();
    std::strcpy(Folder, "/tmp");
    std::strcpy(Prefix, "image_");
    std::strcpy(Subfix, ".mrc");
    FilmNumber = 1;
    Format = FormatShort;
    Enable = 1;
    std::strcpy(ServerIP, "127.0.0.1");
    ServerPort = 6000;
}

bool CFSaveImage::LoadSetting() {
    Init();
    return LoadSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFSaveImage::SaveSetting() {
    return SaveSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFSaveImage::Start() {
    return StartWorker([this] { Save(); });
}

bool CFSaveImage::ShowProperties() {
    CFunction::ShowProperties();
    auto& grid = Context.PropertyGrid;
    grid.AddGroup(ui::PropertyGroup::Plain("Filename Pattern")
                      .Add(ui::Property::Folder("Folder", Folder, "Folder to save the image"))
                      .Add(ui::Property::Text("Prefix", Prefix, "Prefix of the saved image"))
                      .Add(ui::Property::Text("Subfix", Subfix, "Subfix of the saved image"))
                      .Add(ui::Property::Int("FilmNumber", FilmNumber, "Image Number")));
    const bool known = Format == FormatShort || Format == FormatFloat;
    grid.AddGroup(ui::PropertyGroup::Plain("Output Format")
                      .Add(ui::Property::Option("Format", known ? kFormatOptions[Format] : "", kFormatOptions,
                                                "16bit short or 32bit float")));
    grid.AddGroup(
        ui::PropertyGroup::Plain("CTFFind Server")
            .Add(ui::Property::Bool("Enable", Enable != 0, "Whether send a message to the CTFFind server"))
            .Add(ui::Property::Text("IP", ServerIP, "IP address of the CTFFind Server"))
            .Add(ui::Property::UInt16("Port", ServerPort, "Port of the CTFFind Server")));
    return true;
}

bool CFSaveImage::ApplyProperties() {
    const auto& grid = Context.PropertyGrid;
    PropertyText(grid.GetText(1, 0), Folder, sizeof Folder);
    PropertyText(grid.GetText(1, 1), Prefix, sizeof Prefix);
    PropertyText(grid.GetText(1, 2), Subfix, sizeof Subfix);
    FilmNumber = grid.GetInt(1, 3);
    const std::string format = grid.GetText(2, 0);
    for (size_t i = 0; i < kFormatOptions.size(); ++i) {
        if (format == kFormatOptions[i]) Format = static_cast<int32_t>(i);
    }
    Enable = grid.GetBool(3, 0) ? 1 : 0;
    PropertyText(grid.GetText(3, 1), ServerIP, sizeof ServerIP);
    ServerPort = grid.GetUInt16(3, 2);
    return true;
}

std::string CFSaveImage::ImagePath(int32_t number) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", number);
    std::string path = Folder;
    if (path.empty() || path.back() != '/') path += '/';
    return path + Prefix + digits + Subfix;
}

void CFSaveImage::Save() {
    const CFEMCam* em = Context.ModuleAt<CFEMCam>(ModuleEMCam);
    if (em == nullptr || em->CurrentImage == nullptr || em->CurrentNx <= 0 || em->CurrentNy <= 0) {
        Context.Log->LogError("There isn't image to save");
        return;
    }
    // The file is created only when its name is free, so an earlier image is never replaced: a taken
    // number advances to the next free one.
    int32_t number = FilmNumber;
    std::string path = ImagePath(number);
    const std::string firstPath = path;
    MRC file;
    for (int taken = 0; file.open(path.c_str(), "wbx") == 0; ++taken) {
        if (errno != EEXIST || taken == kMaxTakenNumbers || number == INT32_MAX) {
            Context.Log->LogErrorF("Failed to open %s to save", path.c_str());
            return;
        }
        path = ImagePath(++number);
    }
    if (number != FilmNumber) {
        Context.Log->LogSettingChangeF("%s exists. FilmNumber is advanced to %d.", firstPath.c_str(), number);
    }
    if (!WriteImage(file, *em)) {
        std::remove(path.c_str());
        Context.Log->LogErrorF("Failed to write image to %s", path.c_str());
        return;
    }
    Context.Log->LogResultF("Save image to %s", path.c_str());

    if (Enable == 1) {
        if (auto message = CtfFindMessage::ForPath(path)) {
            Message = *message;
            SendCtfFindMessage();
        } else {
            Context.Log->LogErrorF("The path %s is too long for the CTFFind server; no message is sent.",
                                   path.c_str());
        }
    }
    FilmNumber = number < INT32_MAX ? number + 1 : number;
    if (FilmNumber > 9999) Context.Log->LogResult("FilmNumber must be less than 10000");
    ShowChangedSettings();
}

// The header of the current image with the size and mode of what follows it, then the pixels; false when
// any part was not written completely.
bool CFSaveImage::WriteImage(MRC& file, const CFEMCam& em) {
    const float* image = em.CurrentImage;
    const int32_t nx = em.CurrentNx;
    const int32_t ny = em.CurrentNy;
    MRCHeader header = em.CurrentHeader;
    header.nx = nx;
    header.ny = ny;
    header.nz = 1;
    header.nsymbt = 0;
    header.mode = Format == FormatFloat ? 2 : 1;
    file.setHeader(&header);  // a failed header write shows in close()
    bool written = true;
    if (Format == FormatFloat) {
        written = file.write2DIm(const_cast<float*>(image)) == static_cast<int64_t>(nx) * ny * 4;
    } else {
        // Converted in blocks of rows, so the file gets large writes without a 16-bit copy of the whole
        // image.
        const int32_t rowsPerBlock = std::max<int32_t>(1, kShortBlockBytes / (nx * 2));
        std::vector<short> block(static_cast<size_t>(rowsPerBlock) * nx);
        for (int32_t y = 0; y < ny && written; y += rowsPerBlock) {
            const int32_t count = std::min(rowsPerBlock, ny - y) * nx;
            const float* source = image + static_cast<size_t>(y) * nx;
            for (int32_t k = 0; k < count; ++k) block[k] = ToShortPixel(source[k]);
            written = file.writenPixels(block.data(), 0, y, 0, count) == count * 2;
        }
    }
    return file.close() && written;
}

void CFSaveImage::SendCtfFindMessage() {
    platform::TcpSocket socket = platform::TcpSocket::connect(ServerIP, ServerPort);
    if (!socket.valid()) return;
    const CtfFindMessage::Bytes bytes = Message.Encode();
    socket.sendAll(bytes.data(), bytes.size());
    socket.close();
}
