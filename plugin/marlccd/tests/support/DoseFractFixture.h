#pragma once

// The fixture of the dose-fractionation tests: a GatanCamera in a running camera host, and a folder for the
// movies on a file system of its own that says it has 8 GiB free (a tmpfs takes memory only for what is
// written), so the movie writer's free-space check passes on any machine.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugin/movie/MrcStackWriter.h"
#include "plugin/movie/tests/support/MovieBytes.h"
#include "support/GatanCameraClient.h"
#include "testsupport/MountedFolder.h"

namespace marlccd_test {

inline constexpr std::size_t kData = 132096;

inline double MeanOf(const std::vector<std::uint8_t>& frame) {
    double sum = 0.0;
    for (std::size_t i = 0; i < frame.size(); i += 4) sum += movie_test::At<float>(frame, i);
    return sum / static_cast<double>(frame.size() / 4);
}

// The frame of `width` columns stored at `offset`, its rows put back in the host's order.
inline std::vector<std::uint8_t> StoredFrame(const std::vector<std::uint8_t>& file, std::size_t offset,
                                             std::size_t bytes, std::size_t width) {
    const std::size_t row = width * 4;
    std::vector<std::uint8_t> frame(bytes);
    for (std::size_t r = 0; r < bytes / row; ++r)
        std::memcpy(frame.data() + r * row, file.data() + offset + bytes - (r + 1) * row, row);
    return frame;
}

using SumImage = CallerImage;

class DoseFractHostTest : public GatanCameraClient {
protected:
    void SetUp() override {
        disk = std::make_unique<MountedFolder>(std::size_t{8} << 30, false);
        movies = disk->Path();
        if (!disk->mounted() &&
            MrcStackWriter::FileSystemFreeSpace(movies).value_or(0) < kMovieMinimumFreeBytes)
            GTEST_SKIP() << "movies need 6 GiB free, or the right to mount a file system that says so: "
                         << std::strerror(errno);
        GatanCameraClient::SetUp();
    }
    void TearDown() override {
        GatanCameraClient::TearDown();
        rig.reset();
        std::error_code error;
        for (const auto& movie : std::filesystem::directory_iterator(movies, error))
            std::filesystem::remove_all(movie.path(), error);
        disk.reset();
    }
    // A binned area of size x size at binning 2: frames of 2 size x 2 size; `frames` frames of 0.1 s.
    void SetGeometry(LONG size, int frames) {
        ASSERT_EQ(gatan->put_ImageLeft(0), S_OK);
        ASSERT_EQ(gatan->put_ImageRight(size), S_OK);
        ASSERT_EQ(gatan->put_ImageTop(0), S_OK);
        ASSERT_EQ(gatan->put_ImageBottom(size), S_OK);
        ASSERT_EQ(gatan->put_BinningX(2), S_OK);
        ASSERT_EQ(gatan->put_BinningY(2), S_OK);
        ASSERT_EQ(gatan->put_Exposure(0.1f * static_cast<float>(frames)), S_OK);
        ASSERT_EQ(gatan->put_FrameExposure(0.1f), S_OK);
    }
    std::filesystem::path Movie(const std::string& name) const { return movies / name; }
    // The movie holds exactly the host's frames, last row first, with its records and header statistics.
    void ExpectMovieOfTheHostsFrames(const std::filesystem::path& path, std::size_t width,
                                     std::size_t frames) {
        const auto dumps = rig->dumps("movie");
        ASSERT_EQ(dumps.size(), frames);
        const auto file = movie_test::ReadAll(path);
        const std::size_t bytes = width * width * 4;
        ASSERT_EQ(file.size(), kData + frames * bytes);
        EXPECT_EQ(movie_test::At<std::int32_t>(file, 0), static_cast<std::int32_t>(width));
        EXPECT_EQ(movie_test::At<std::int32_t>(file, 8), static_cast<std::int32_t>(frames));
        EXPECT_EQ(movie_test::At<std::int32_t>(file, 12), 2);
        double meanOfMeans = 0.0;
        for (std::size_t k = 0; k < frames; ++k) {
            ASSERT_EQ(StoredFrame(file, kData + k * bytes, bytes, width), dumps[k]) << "frame " << k;
            const double mean = MeanOf(dumps[k]);
            meanOfMeans += mean / static_cast<double>(frames);
            if (k < 1024) {
                EXPECT_NEAR(movie_test::At<float>(file, 1024 + 128 * k + 36), mean, std::abs(mean) * 1e-6)
                    << k;
                EXPECT_EQ(movie_test::At<float>(file, 1024 + 128 * k + 32), k == 0 ? 0.1f : 0.0f) << k;
            }
        }
        EXPECT_NEAR(movie_test::At<float>(file, 84), meanOfMeans, std::abs(meanOfMeans) * 1e-5);
    }

    std::unique_ptr<MountedFolder> disk;
    std::filesystem::path movies;
};

}  // namespace marlccd_test
