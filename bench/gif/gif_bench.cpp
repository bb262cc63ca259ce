// Decode throughput of the GIF decoder against giflib on the same images, in
// one run: icons (many small files), large pictures and random noise. Our
// decoder delivers into a sink that stores each pixel into a raster; giflib
// decodes with DGifSlurp from memory. Each figure is the best of 5 timed
// rounds, each round decoding every file of the class enough times to take
// a measurable while.
#include <gif_lib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gif/gif_decoder.h"

namespace {

struct gif_file {
    std::string name;
    std::vector<uint8_t> bytes;
    uint64_t pixels = 0;  // over all images
};

// The raster sink: one byte per pixel, each image after the previous one in
// the same storage, pixels outside the image dropped. The storage is sized
// before decoding, so that the sink does not allocate while timed.
struct raster_sink_data {
    std::vector<uint8_t> storage;
    size_t used = 0;  // bytes taken by the images begun so far
    uint8_t *raster = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
};

void raster_image_begin(gif_decoder *decoder)
{
    raster_sink_data *data = static_cast<raster_sink_data *>(decoder->sink_data);
    data->width = gif_image_width(decoder);
    data->height = gif_image_height(decoder);
    size_t size = (size_t)data->width * data->height;
    if (data->storage.size() < data->used + size)
        data->storage.resize(data->used + size);
    data->raster = data->storage.data() + data->used;
    data->used += size;
}

void raster_image_end(gif_decoder *) {}

void raster_row_done(gif_decoder *, uint16_t) {}

void raster_pixel(gif_decoder *decoder, uint16_t x, uint16_t y, uint8_t index)
{
    raster_sink_data *data = static_cast<raster_sink_data *>(decoder->sink_data);
    if (x < data->width && y < data->height)
        data->raster[(size_t)y * data->width + x] = index;
}

const gif_pixel_sink raster_sink = {
    .image_begin = raster_image_begin,
    .image_end = raster_image_end,
    .row_done = raster_row_done,
    .pixel = raster_pixel,
};

struct memory_reader {
    const std::vector<uint8_t> *bytes;
    size_t at;
};

int read_memory(GifFileType *file, GifByteType *into, int count)
{
    memory_reader *reader = static_cast<memory_reader *>(file->UserData);
    size_t take = std::min(reader->bytes->size() - reader->at, (size_t)count);
    memcpy(into, reader->bytes->data() + reader->at, take);
    reader->at += take;
    return (int)take;
}

// Decodes with giflib; appends every image's raster to `rasters` when given.
// Returns false when giflib fails.
bool giflib_decode(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *rasters = nullptr)
{
    memory_reader reader{&bytes, 0};
    int error = 0;
    GifFileType *gif = DGifOpen(&reader, read_memory, &error);
    if (!gif)
        return false;
    bool ok = DGifSlurp(gif) == GIF_OK;
    if (ok && rasters)
        for (int i = 0; i < gif->ImageCount; i++) {
            const SavedImage &image = gif->SavedImages[i];
            rasters->insert(rasters->end(), image.RasterBits,
                            image.RasterBits + (size_t)image.ImageDesc.Width * image.ImageDesc.Height);
        }
    DGifCloseFile(gif, &error);
    return ok;
}

void our_decode(gif_decoder *decoder, raster_sink_data &data, const std::vector<uint8_t> &bytes)
{
    data.used = 0;
    gif_begin(decoder, &raster_sink, &data);
    gif_feed(decoder, bytes.data(), (uint32_t)bytes.size());
    gif_finish(decoder);
}

// Best of 5 rounds for each decoder; the rounds alternate between the two so
// that both see the same machine load.
template <typename Ours, typename Theirs>
void best_seconds(const std::vector<gif_file> &files, int repeats, Ours ours, Theirs theirs, double &ours_best,
                  double &theirs_best)
{
    ours_best = theirs_best = 1e30;
    for (int round = 0; round < 5; round++) {
        for (int which = 0; which < 2; which++) {
            auto start = std::chrono::steady_clock::now();
            for (int r = 0; r < repeats; r++)
                for (const gif_file &file : files) {
                    if (which == 0)
                        ours(file);
                    else
                        theirs(file);
                }
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            double &best = which == 0 ? ours_best : theirs_best;
            best = std::min(best, took.count());
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const char *folder = argc > 1 ? argv[1] : GIF_BENCH_IMAGES;
    std::vector<std::filesystem::path> paths;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".gif")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());

    const char *classes[] = {"icons", "large", "noise"};
    gif_decoder *decoder = static_cast<gif_decoder *>(calloc(1, sizeof(gif_decoder)));
    raster_sink_data data;
    bool ok = true;
    printf("%-6s %5s %9s %8s | %10s %8s | %12s %8s | %6s\n", "class", "files", "Mpixel", "MB", "ours Mpx/s",
           "MB/s", "giflib Mpx/s", "MB/s", "ratio");
    for (const char *name : classes) {
        std::vector<gif_file> files;
        uint64_t pixels = 0;
        uint64_t bytes = 0;
        for (const auto &path : paths) {
            if (path.filename().string().rfind(std::string(name) + "_", 0) != 0)
                continue;
            gif_file file;
            file.name = path.filename().string();
            std::ifstream in(path, std::ios::binary);
            file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // Both decoders must agree before either is timed.
            std::vector<uint8_t> theirs;
            our_decode(decoder, data, file.bytes);
            if (!giflib_decode(file.bytes, &theirs) || theirs.size() != data.used ||
                !std::equal(theirs.begin(), theirs.end(), data.storage.begin())) {
                fprintf(stderr, "%s: the decoders disagree\n", file.name.c_str());
                ok = false;
            }
            file.pixels = data.used;
            pixels += file.pixels;
            bytes += file.bytes.size();
            files.push_back(std::move(file));
        }
        if (files.empty()) {
            fprintf(stderr, "no %s images in %s\n", name, folder);
            ok = false;
            continue;
        }
        // About 20 million pixels per round.
        int repeats = (int)std::max<uint64_t>(1, 20000000 / pixels);
        double ours;
        double theirs;
        best_seconds(
            files, repeats, [&](const gif_file &f) { our_decode(decoder, data, f.bytes); },
            [&](const gif_file &f) { giflib_decode(f.bytes); }, ours, theirs);
        double mpixel = (double)pixels * repeats / 1e6;
        double mbyte = (double)bytes * repeats / 1e6;
        printf("%-6s %5zu %9.2f %8.2f | %10.1f %8.1f | %12.1f %8.1f | %5.2fx\n", name, files.size(),
               (double)pixels / 1e6, (double)bytes / 1e6, mpixel / ours, mbyte / ours, mpixel / theirs,
               mbyte / theirs, theirs / ours);
    }
    free(decoder);
    return ok ? 0 : 1;
}
