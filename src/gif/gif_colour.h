// The colour a pixel sink writes for a colour index: the entry of the
// image's local colour table when its descriptor has one, else of the
// global table, as 0x00BBGGRR from the high byte of each component (the
// platform's colour value layout). Platform-free.
#pragma once

#include <stdint.h>

#include "gif/gif_decoder.h"

inline uint32_t gif_index_colour(const gif_decoder *decoder, uint8_t index)
{
    const gif_colour &colour = (decoder->descriptor[8] & GIF_FLAG_COLOUR_TABLE) ? decoder->local_colours[index]
                                                                                : decoder->global_colours[index];
    return uint32_t(colour.red >> 8) | uint32_t(colour.green >> 8) << 8 | uint32_t(colour.blue >> 8) << 16;
}
