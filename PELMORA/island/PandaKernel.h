// SPDX-License-Identifier: MIT
#pragma once

#include "island/PandaUniforms.h"

#include <cstdint>
#include <memory>

namespace pelmora {

// The mascot's ray marcher on the processor: signed distances of a soft vinyl panda, a soft
// shadow, occlusion and studio lighting, sub-sampled per pixel. Set up once per frame from the
// uniforms; render() may run on several threads at once, each on its own rows.
class PandaKernel {
public:
    explicit PandaKernel(const PandaUniforms::Values& uniforms);
    ~PandaKernel();
    PandaKernel(const PandaKernel&) = delete;
    PandaKernel& operator=(const PandaKernel&) = delete;

    // Fills rows [from, to) of an RGBA image, colour premultiplied by coverage, `stride` bytes
    // per row, `width` pixels per row (the uniforms' width and height bound what is drawn).
    void render(std::uint8_t* rgba, int stride, int width, int from, int to) const;

    // The same in two passes that threads can share row by row: begin() once, then centres()
    // over every row, and only once all are done, pixels() over every row.
    void begin(int width, int height);
    void centres(int from, int to) const;
    void pixels(std::uint8_t* rgba, int stride, int from, int to) const;

    // Whether frames are traced eight lanes at once (AVX2, where the processor has it) rather
    // than four. The frames are the same either way; tests turn it off to show that.
    static bool wideLanes();
    static void setWideLanes(bool allowed);

    struct Rig;
    struct Centre;

private:
    void traceCentres(Centre* grid, int width, int top, int from, int to) const;
    void shadePixels(const Centre* grid, int top, int rows, std::uint8_t* rgba, int stride, int width, int from,
                     int to) const;

    std::unique_ptr<const Rig> m_rig;
    // Written by centres(), each thread its own rows.
    std::unique_ptr<Centre[]> m_grid;
    int m_width = 0, m_height = 0;
};

} // namespace pelmora
