// Writes one movie as the plug-in does: NZ float frames of NX x NY, each with its header and record and
// committed to disk. The timing is the script's.
//   movie_write FILE [NX NY NZ]

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plugin/movie/MrcStackWriter.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: movie_write FILE [NX NY NZ]\n");
        return 2;
    }
    const int nx = argc == 5 ? std::atoi(argv[2]) : 3838;
    const int ny = argc == 5 ? std::atoi(argv[3]) : 3710;
    const int nz = argc == 5 ? std::atoi(argv[4]) : 40;
    std::vector<float> frame(static_cast<std::size_t>(nx) * ny);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(i % 4099);
    MrcStackWriter movie;
    if (!movie.Open(argv[1])) {
        std::fprintf(stderr, "movie_write: %s%s\n", movie.Error().c_str(), movie.Reason().c_str());
        return 1;
    }
    movie.SetMode(2);
    movie.SetSize(nx, ny);
    movie.SetExposure(0.1f);
    movie.SetData(frame.data());
    for (int i = 0; i < nz; ++i) {
        if (!movie.WriteFrame(i)) {
            std::fprintf(stderr, "movie_write: %s%s\n", movie.Error().c_str(), movie.Reason().c_str());
            return 1;
        }
    }
    return 0;
}
