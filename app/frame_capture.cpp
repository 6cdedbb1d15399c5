/*
 * Reads the window's GL drawable back into an RGBA buffer with glReadPixels, flips it top to
 * bottom, and writes it with stb_image_write. Returns an empty string on success, or a short
 * reason on failure.
 */
#include "app/frame_capture.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

std::string write_frame_png(SDL_Window* window, const std::string& path) {
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    if (width <= 0 || height <= 0) return "window has no drawable area";
    // Four bytes per RGBA pixel: an 800 × 480 drawable gives 3200-byte rows and a 1,536,000-byte
    // buffer.
    const auto row = static_cast<std::size_t>(width) * 4;
    std::vector<uint8_t> pixels(row * static_cast<std::size_t>(height));
    // An alignment of 1 packs rows with no padding, so they match the row stride passed to
    // stbi_write_png.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR) return "reading the frame failed";
    // GL's rows run bottom to top, PNG's top to bottom.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(row) * top,
                         pixels.begin() + static_cast<std::ptrdiff_t>(row) * (top + 1),
                         pixels.begin() + static_cast<std::ptrdiff_t>(row) * bottom);
    if (stbi_write_png(path.c_str(), width, height, 4, pixels.data(), static_cast<int>(row)) == 0)
        return "cannot write " + path;
    return {};
}
