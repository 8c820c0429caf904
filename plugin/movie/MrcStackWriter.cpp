#include "plugin/movie/MrcStackWriter.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr char kInvalidName[] = "Error: Invalid file name. ";
constexpr char kLowSpace[] = "Error: Free disk space is less than 6 GB. ";

struct FrameStatistics {
    double mean = 0.0;
    float minimum = 0.0f, maximum = 0.0f;
};

// Mean, minimum and maximum of `count` values. Eight running sums and extremes side by side let the
// compiler use vector instructions; the mean is the sum of value x (1 / count) in double precision.
template <class T>
FrameStatistics StatisticsOf(const void* data, std::int64_t count) {
    const T* values = static_cast<const T*>(data);
    FrameStatistics s;
    if (count < 1) return s;
    constexpr int kLanes = 8;
    const double weight = 1.0 / static_cast<double>(count);
    double sums[kLanes] = {};
    T low[kLanes], high[kLanes];
    std::fill(std::begin(low), std::end(low), values[0]);
    std::fill(std::begin(high), std::end(high), values[0]);
    std::int64_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            const T v = values[i + lane];
            sums[lane] += static_cast<double>(v) * weight;
            low[lane] = v < low[lane] ? v : low[lane];
            high[lane] = v > high[lane] ? v : high[lane];
        }
    }
    for (; i < count; ++i) {
        sums[0] += static_cast<double>(values[i]) * weight;
        low[0] = values[i] < low[0] ? values[i] : low[0];
        high[0] = values[i] > high[0] ? values[i] : high[0];
    }
    for (int lane = 0; lane < kLanes; ++lane) {
        s.mean += sums[lane];
        low[0] = std::min(low[0], low[lane]);
        high[0] = std::max(high[0], high[lane]);
    }
    s.minimum = static_cast<float>(low[0]);
    s.maximum = static_cast<float>(high[0]);
    return s;
}

// Bytes of one element of the mode, 0 for a mode the writer does not store.
int ElementBytes(std::int32_t mode) {
    switch (mode) {
        case 0:
            return 1;
        case 1:
        case 6:
            return 2;
        case 2:
        case 7:
            return 4;
        default:
            return 0;
    }
}

FrameStatistics StatisticsByMode(std::int32_t mode, const void* data, std::int64_t count) {
    switch (mode) {
        case 0:
            return StatisticsOf<std::uint8_t>(data, count);
        case 1:
            return StatisticsOf<std::int16_t>(data, count);
        case 2:
            return StatisticsOf<float>(data, count);
        case 6:
            return StatisticsOf<std::uint16_t>(data, count);
        case 7:
            return StatisticsOf<std::int32_t>(data, count);
        default:
            return {};
    }
}

}  // namespace

std::optional<std::uint64_t> MrcStackWriter::FileSystemFreeSpace(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

MrcStackWriter::MrcStackWriter(FreeSpace space) : freeSpace(std::move(space)) {
    ResetHeader();
}

MrcStackWriter::~MrcStackWriter() {
    Close();
}

void MrcStackWriter::ResetHeader() {
    header = MRCHeader{};
    header.mx = header.my = header.mz = 1;
    header.alpha = header.beta = header.gamma = 90.0f;
    header.mapc = 1;
    header.mapr = 2;
    header.maps = 3;
    header.nsymbt = kMovieExtendedHeaderBytes;
    header.creatid = static_cast<std::int16_t>(0xC0A0);
    header.nint = 0;
    header.nreal = static_cast<std::int16_t>(sizeof(MovieFrameRecord) / sizeof(float));
    header.sub = 1;
    header.idtype = 5;
    header.tiltangles[0] = header.tiltangles[1] = header.tiltangles[2] = 90.0f;
    header.nx = nx;
    header.ny = ny;
    header.mode = mode;
    framesInMean = 0;
    minimumSet = maximumSet = false;
}

bool MrcStackWriter::Fail(const char* text, int error) {
    errorText = text;
    reason = error != 0 ? std::strerror(error) : "";
    return false;
}

bool MrcStackWriter::Open(const std::string& name) {
    Close();
    ResetHeader();
    errorText.clear();
    reason.clear();
    if (name.empty()) return Fail(kInvalidName, 0);
    // A name that begins with a dot names no place to check.
    if (name.front() == '.') return Fail(kLowSpace, 0);
    // A relative name would land in whatever folder the camera host happens to run in.
    if (!std::filesystem::path(name).is_absolute()) return Fail(kInvalidName, 0);
    const std::filesystem::path folder = std::filesystem::path(name).parent_path();
    const auto free = freeSpace(folder);
    if (!free) return Fail(kInvalidName, ENOENT);
    if (*free < kMovieMinimumFreeBytes) return Fail(kLowSpace, 0);
    // A movie never replaces a file that is already there.
    file = win::FileDescriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.Valid()) return Fail(kInvalidName, errno);
    stack.emplace(file.Get(), kMovieDataOffset, 0);
    framesInHeader = 0;
    return true;
}

void MrcStackWriter::SetMode(std::int32_t m) {
    mode = m;
    header.mode = m;
}

void MrcStackWriter::SetSize(std::int32_t x, std::int32_t y) {
    nx = std::max(0, x);
    ny = std::max(0, y);
    header.nx = nx;
    header.ny = ny;
}

void MrcStackWriter::SetExposure(float seconds) {
    record[8] = seconds;
}

void MrcStackWriter::SetData(const void* data) {
    pixels = data;
}

bool MrcStackWriter::WriteFrame(std::int32_t i) {
    if (!file.Valid()) return true;
    if (i < 0 || !pixels) return Fail("Error: Invalid frame. ", EINVAL);
    const std::int64_t count = static_cast<std::int64_t>(nx) * ny;
    const int element = ElementBytes(mode);
    const FrameStatistics frame = StatisticsByMode(mode, pixels, count);

    // The header that counts the frame is made apart and written only once the frame's data is on disk:
    // a movie cut short by a failed write counts only the frames it holds whole.
    MRCHeader next = header;
    const auto counted = static_cast<float>(framesInMean);
    next.amean = (counted * header.amean + static_cast<float>(frame.mean)) / (counted + 1.0f);
    if (element > 0) {
        if (!minimumSet || frame.minimum < header.amin) next.amin = frame.minimum;
        if (!maximumSet || frame.maximum > header.amax) next.amax = frame.maximum;
    }
    record[9] = static_cast<float>(frame.mean);
    if (i + 1 > framesInHeader) next.nz = std::max(header.nz, i + 1);

    int error = 0;
    // Records beyond the extended header's room would land on frame 0: such frames keep their data only.
    if (i < kMovieRecords)
        error = stack->WriteExtended(static_cast<std::int64_t>(sizeof record) * i, &record, sizeof record);
    const std::int64_t frameBytes = count * element;
    stack->SetFrameBytes(frameBytes);
    if (error == 0 && frameBytes > 0) {
        const std::size_t row = static_cast<std::size_t>(nx) * element;
        std::vector<iovec> rows;
        const auto* base = static_cast<const char*>(pixels);
        for (std::int64_t y = ny - 1; y >= 0; --y) rows.push_back({const_cast<char*>(base) + y * row, row});
        error = stack->WriteFrameRows(i, rows);
    }
    if (error == 0) error = stack->Commit();
    if (error == 0) error = stack->WriteHeader(next);
    if (error == 0) error = stack->Commit();
    record.fill(0.0f);
    if (error != 0) {
        Fail("Error: Failed to write the frame. ", error);
        // A frame beyond those counted is cut off again, so the file ends with the last whole frame (and a
        // movie of no frame stays empty).
        [[maybe_unused]] const int cut = stack->CutToCountedFrames();
        Close();
        return false;
    }
    header = next;
    ++framesInMean;
    if (element > 0) minimumSet = maximumSet = true;
    framesInHeader = std::max(framesInHeader, i + 1);
    return true;
}

void MrcStackWriter::Close() {
    ResetHeader();
    stack.reset();
    file.Close();
    framesInHeader = 0;
}
