// Decode throughput of the GIF decoder against giflib on the same images, in
// one run: icons (many small files), large pictures and random noise. Our
// decoder delivers into a sink that stores into a raster, once taking the
// pixels a piece of a row at a time (the pixel_run slot: "runs") and once
// one pixel per call ("pixels"); giflib decodes with DGifSlurp from memory. Each figure is the best of 5 timed
// rounds, each round decoding every file of the class enough times to take
// a measurable while. The rounds run pinned to the idlest CPU, where other
// work disturbs them least, and then again unpinned ("free") beside them.
//
// Each class and sink gives two rows held to the goal, pinned and free, in
// the form every benchmark uses for its goals (bench/verdict.py), so that
// they are listed with the others at the end of make bench.
//
// "--profile runs|pixels|giflib CLASS REPEATS" decodes one class that many
// times with one decoder (ours with the given sink, or giflib) and nothing
// else, for a profiler to watch.
#include <gif_lib.h>
#include <sched.h>
#include <unistd.h>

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

#include "cpu_pinning.h"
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

void raster_pixel_run(gif_decoder *decoder, uint16_t x, uint16_t y, const uint8_t *indexes, uint32_t count)
{
    raster_sink_data *data = static_cast<raster_sink_data *>(decoder->sink_data);
    if (x >= data->width || y >= data->height)
        return;
    memcpy(data->raster + (size_t)y * data->width + x, indexes, std::min<uint32_t>(count, data->width - x));
}

const gif_pixel_sink raster_sink = {
    .image_begin = raster_image_begin,
    .image_end = raster_image_end,
    .row_done = raster_row_done,
    .pixel = raster_pixel,
    .pixel_run = nullptr,
};

const gif_pixel_sink raster_run_sink = {
    .image_begin = raster_image_begin,
    .image_end = raster_image_end,
    .row_done = raster_row_done,
    .pixel = raster_pixel,
    .pixel_run = raster_pixel_run,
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

void our_decode(gif_decoder *decoder, const gif_pixel_sink *sink, raster_sink_data &data,
                const std::vector<uint8_t> &bytes)
{
    data.used = 0;
    gif_begin(decoder, sink, &data);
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

// The goal for every class, pinned and free: at least this many times
// giflib's speed.
const double GOAL_RATIO = 1.5;

struct goal_row {
    std::string name;
    const char *run;
    double ratio;
};

// Prints a row against the goal through the common verdict form.
void print_verdict(const goal_row &row)
{
    char command[512];
    snprintf(command, sizeof command, "python3 '%s' '%s' %s %.2f '>=' %.1f x", GIF_BENCH_VERDICT, row.name.c_str(),
             row.run, row.ratio, GOAL_RATIO);
    fflush(stdout);
    if (system(command) != 0)
        printf("%-44s %-6s %13.2fx   goal >= %.1f x   (verdict.py failed)\n", row.name.c_str(), row.run, row.ratio,
               GOAL_RATIO);
}

// The files of a class (names starting with the class and "_"), read.
std::vector<gif_file> read_class(const std::vector<std::filesystem::path> &paths, const char *name)
{
    std::vector<gif_file> files;
    for (const auto &path : paths) {
        if (path.filename().string().rfind(std::string(name) + "_", 0) != 0)
            continue;
        gif_file file;
        file.name = path.filename().string();
        std::ifstream in(path, std::ios::binary);
        file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files.push_back(std::move(file));
    }
    return files;
}

int profile(const std::vector<std::filesystem::path> &paths, const char *decoder_name, const char *class_name,
            int repeats)
{
    std::vector<gif_file> files = read_class(paths, class_name);
    bool theirs = strcmp(decoder_name, "giflib") == 0;
    const gif_pixel_sink *sink = strcmp(decoder_name, "pixels") == 0 ? &raster_sink : &raster_run_sink;
    gif_decoder *decoder = static_cast<gif_decoder *>(calloc(1, sizeof(gif_decoder)));
    raster_sink_data data;
    for (int r = 0; r < repeats; r++)
        for (const gif_file &file : files) {
            if (theirs)
                giflib_decode(file.bytes);
            else
                our_decode(decoder, sink, data, file.bytes);
        }
    free(decoder);
    return files.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    bool profiling = argc == 5 && strcmp(argv[1], "--profile") == 0;
    const char *folder = argc == 2 ? argv[1] : GIF_BENCH_IMAGES;
    std::vector<std::filesystem::path> paths;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".gif")
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    if (profiling)
        return profile(paths, argv[2], argv[3], atoi(argv[4]));

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    int cpu = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? bench::idlest_cpu(allowed) : -1;
    printf("GIF decode vs giflib (DGifSlurp from memory), best of 5 rounds of about 20 Mpixel in turns; goal: "
           ">= %.1fx giflib, pinned and free, in every class\n",
           GOAL_RATIO);
    if (cpu >= 0)
        printf("pinned to CPU %d, the idlest over 1 s; \"free\": the same rounds unpinned\n", cpu);
    else
        printf("no CPU to pin to: both sets of rounds run unpinned\n");

    printf("runs: the sink takes each piece of a row in one pixel_run call; pixels: one pixel call per pixel\n");
    const char *classes[] = {"icons", "large", "noise"};
    const struct {
        const char *name;
        const gif_pixel_sink *sink;
    } sinks[] = {{"runs", &raster_run_sink}, {"pixels", &raster_sink}};
    std::vector<goal_row> goals;
    gif_decoder *decoder = static_cast<gif_decoder *>(calloc(1, sizeof(gif_decoder)));
    raster_sink_data data;
    bool ok = true;
    printf("%-6s %-6s %5s %7s %6s | %10s %10s %6s | %10s %10s %6s\n", "class", "sink", "files", "Mpixel", "MB",
           "ours Mpx/s", "giflib", "ratio", "free ours", "giflib", "ratio");
    for (const char *name : classes) {
        std::vector<gif_file> files = read_class(paths, name);
        if (files.empty()) {
            fprintf(stderr, "no %s images in %s\n", name, folder);
            ok = false;
            continue;
        }
        uint64_t pixels = 0;
        uint64_t bytes = 0;
        for (gif_file &file : files) {
            // The decoders must agree, with either sink, before any is timed.
            std::vector<uint8_t> theirs;
            bool agree = giflib_decode(file.bytes, &theirs);
            for (const auto &sink : sinks) {
                our_decode(decoder, sink.sink, data, file.bytes);
                agree = agree && theirs.size() == data.used &&
                        std::equal(theirs.begin(), theirs.end(), data.storage.begin());
            }
            if (!agree) {
                fprintf(stderr, "%s: the decoders disagree\n", file.name.c_str());
                ok = false;
            }
            file.pixels = data.used;
            pixels += file.pixels;
            bytes += file.bytes.size();
        }
        // About 20 million pixels per round.
        int repeats = (int)std::max<uint64_t>(1, 20000000 / pixels);
        double mpixel = (double)pixels * repeats / 1e6;
        for (const auto &sink : sinks) {
            auto ours = [&](const gif_file &f) { our_decode(decoder, sink.sink, data, f.bytes); };
            auto theirs = [&](const gif_file &f) { giflib_decode(f.bytes); };
            double pinned_ours, pinned_theirs, free_ours, free_theirs;
            if (cpu >= 0)
                bench::pin_to(cpu);
            best_seconds(files, repeats, ours, theirs, pinned_ours, pinned_theirs);
            sched_setaffinity(0, sizeof allowed, &allowed);
            best_seconds(files, repeats, ours, theirs, free_ours, free_theirs);
            double pinned_ratio = pinned_theirs / pinned_ours;
            double free_ratio = free_theirs / free_ours;
            printf("%-6s %-6s %5zu %7.2f %6.2f | %10.1f %10.1f %5.2fx | %10.1f %10.1f %5.2fx\n", name, sink.name,
                   files.size(), (double)pixels / 1e6, (double)bytes / 1e6, mpixel / pinned_ours,
                   mpixel / pinned_theirs, pinned_ratio, mpixel / free_ours, mpixel / free_theirs, free_ratio);
            std::string row = std::string("GIF decode vs giflib, ") + name + ", " + sink.name;
            goals.push_back({row, cpu >= 0 ? "pinned" : "-", pinned_ratio});
            goals.push_back({row, "free", free_ratio});
        }
    }
    for (const goal_row &row : goals)
        print_verdict(row);
    free(decoder);
    return ok ? 0 : 1;
}
