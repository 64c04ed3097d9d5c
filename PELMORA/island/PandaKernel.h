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

    struct Rig;

private:
    std::unique_ptr<const Rig> m_rig;
};

} // namespace pelmora
