// The floor for the page's first screen: an emscripten program that draws one canvas frame of
// 640 x 400 dots from its own memory, as the page's program does.
#include <emscripten.h>
#include <stdint.h>

static uint32_t dots[640 * 400];

EM_JS(void, Show, (const uint32_t* at), {
    const canvas = document.getElementById("screen");
    const image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, at, 640 * 400 * 4), 640, 400);
    canvas.getContext("2d", {alpha : false}).putImageData(image, 0, 0);
    window.floorDrawn = performance.now();
});

int main(void) {
    for (int i = 0; i < 640 * 400; i++) dots[i] = 0xFF000000u | (uint32_t)(i % 640 < 320 ? 0xAA0000 : 0x00AAAA);
    Show(dots);
    return 0;
}
