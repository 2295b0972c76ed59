// The presenter on OpenGL 3.3 (WebGL 2 in the browser, the same shader under
// an OpenGL ES 3.0 prefix): the picture goes up as 8-bit indices and its
// palette as 256 colours, and a shader does the rest at the display's size.
// That keeps the CPU's share to a copy of the indices, whatever the window's
// size, where a true-colour picture scaled by the CPU or a software renderer
// would cost a full-size conversion for every picture shown.
#include <SDL.h>
#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <SDL_opengl.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/image/crt_look.h"
#include "host/sdl/presenter.h"

namespace host {

namespace {

// The entry points we use, fetched from the driver: no loader library needed.
#define KESTREL_GL_FUNCTIONS(X)                                                       \
    X(PFNGLCREATESHADERPROC, CreateShader)                                            \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                            \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                          \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                              \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                    \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                            \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                          \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                            \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                              \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                            \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                  \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                          \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                  \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                  \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                  \
    X(PFNGLUNIFORM2IPROC, Uniform2i)                                                  \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                  \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                      \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                      \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                          \
    X(decltype(&::glGenTextures), GenTextures)                                 \
    X(decltype(&::glDeleteTextures), DeleteTextures)                        \
    X(decltype(&::glBindTexture), BindTexture)                                   \
    X(decltype(&::glTexParameteri), TexParameteri)                          \
    X(decltype(&::glPixelStorei), PixelStorei)                                    \
    X(decltype(&::glTexImage2D), TexImage2D) \
    X(decltype(&::glTexSubImage2D), TexSubImage2D) \
    X(decltype(&::glViewport), Viewport)                      \
    X(decltype(&::glClearColor), ClearColor)                \
    X(decltype(&::glClear), Clear)                                             \
    X(decltype(&::glDrawArrays), DrawArrays)                            \
    X(decltype(&::glReadPixels), ReadPixels) \
    X(decltype(&::glGetError), GetError)

#if defined(__EMSCRIPTEN__)
// WebGL's functions are linked in: no driver to ask.
struct Gl {
// The browser build types each member from the linked function itself, so `decltype` stands in for
// the driver's pointer types.
#define KESTREL_GL_MEMBER(type, name) decltype(&::gl##name) name = nullptr;
    KESTREL_GL_FUNCTIONS(KESTREL_GL_MEMBER)
#undef KESTREL_GL_MEMBER
    bool Load(std::string&) {
// Load only takes the address of each linked function, so it never fails and never writes
// `missing`.
#define KESTREL_GL_LOAD(type, name) name = &::gl##name;
        KESTREL_GL_FUNCTIONS(KESTREL_GL_LOAD)
#undef KESTREL_GL_LOAD
        return true;
    }
};
// OpenGL ES has no BGRA upload and reads back RGBA only.
constexpr GLenum kPaletteLayout = GL_RGBA;
// ES reads back four bytes per pixel; ReadBack drops the alpha byte of each pixel when it turns
// the rows into RGB.
constexpr GLenum kReadLayout = GL_RGBA;
constexpr int kReadBytes = 4;
// The ES prefix sets precisions because ES shaders need them, `usampler2D` included, before the
// shared source can declare its uniforms.
constexpr const char* kShaderVersion =
    "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp usampler2D;\n";
#else
// BGRA takes the 0xAARRGGBB words from PaletteToArgb as they lie in memory, so Upload needs no
// byte swap here.
constexpr GLenum kPaletteLayout = GL_BGRA;
// Three-byte RGB rows, read with a pack alignment of 1, already have the layout ReadBack returns,
// so each row is one copy.
constexpr GLenum kReadLayout = GL_RGB;
constexpr int kReadBytes = 3;
constexpr const char* kShaderVersion = "#version 330 core\n";
struct Gl {
#define KESTREL_GL_MEMBER(type, name) type name = nullptr;
    KESTREL_GL_FUNCTIONS(KESTREL_GL_MEMBER)
#undef KESTREL_GL_MEMBER
    bool Load(std::string& missing) {
// Each entry point is asked for as "gl" plus its name. The first one missing stops the load and is
// named in `missing`; the members after it stay null, and the destructor checks for that.
#define KESTREL_GL_LOAD(type, name)                                                   \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                 \
    if (!name) {                                                                      \
        missing = "gl" #name;                                                         \
        return false;                                                                 \
    }
        KESTREL_GL_FUNCTIONS(KESTREL_GL_LOAD)
#undef KESTREL_GL_LOAD
        return true;
    }
};
#endif

// The four corners come from gl_VertexID alone: 0, 1, 2 and 3 give (0,0), (1,0), (0,1) and (1,1),
// the order a triangle strip needs. `vPos` runs from 0 to `uDestSize` across the picture's screen
// rectangle.
constexpr const char* kVertexShader = R"(
uniform vec4 uDest;      // left, top, right, bottom of the picture in clip space
uniform vec2 uDestSize;  // the picture's size on the screen in pixels
out vec2 vPos;           // pixels from the picture's top left corner
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    vPos = corner * uDestSize;
    gl_Position = vec4(mix(uDest.xy, uDest.zw, corner), 0.0, 1.0);
}
)";

// Sharp scaling as the SDL path does it: the picture enlarged by whole
// multiples with nearest-neighbour, then sampled linearly at the screen's
// pixels. An axis whose multiple fills the screen exactly needs no blending,
// and software drivers run the shader on the CPU, so each combination gets a
// program of its own with only the taps it needs. The CRT look lights each of
// the monitor's scan lines with a beam whose width grows with its
// brightness, worked in linear light, and fades away where the window is too
// small to show the lines apart.
constexpr const char* kFragmentShader = R"(
uniform usampler2D uPicture;
uniform sampler2D uPalette;
uniform ivec2 uPicSize;
uniform vec2 uScale;     // the whole multiples
uniform vec2 uDestSize;
uniform float uLines;    // scan lines the monitor draws for this mode
in vec2 vPos;
out vec4 oColour;

vec3 At(ivec2 p) {
    p = clamp(p, ivec2(0), uPicSize - 1);
    uint index = texelFetch(uPicture, p, 0).r;
    return texelFetch(uPalette, ivec2(int(index), 0), 0).rgb;
}

vec3 Sharp() {
    vec2 enlarged = vec2(uPicSize) * uScale;
    vec2 u = vPos * (enlarged / uDestSize) - 0.5;
    vec2 i0 = floor(u);
    vec2 w = u - i0;
    ivec2 s0 = ivec2(floor(clamp(i0, vec2(0.0), enlarged - 1.0) / uScale));
    ivec2 s1 = ivec2(floor(clamp(i0 + 1.0, vec2(0.0), enlarged - 1.0) / uScale));
    ivec2 exact = ivec2(floor(vPos / uScale));
#if BLEND_X && BLEND_Y
    return mix(mix(At(s0), At(ivec2(s1.x, s0.y)), w.x), mix(At(ivec2(s0.x, s1.y)), At(s1), w.x), w.y);
#elif BLEND_X
    return mix(At(ivec2(s0.x, exact.y)), At(ivec2(s1.x, exact.y)), w.x);
#elif BLEND_Y
    return mix(At(ivec2(exact.x, s0.y)), At(ivec2(exact.x, s1.y)), w.y);
#else
    return At(exact);
#endif
}

#if CRT
uniform float uBeamShare;  // how far the window is big enough to show the lines

// Gamma 2 stands in for the monitor's: close enough for a glow, and cheap
// where a software driver runs the shader.
vec3 Beam() {
    float line = vPos.y / uDestSize.y * uLines;
    int row = int(floor(line * float(uPicSize.y) / uLines));
    float across = fract(line) - 0.5;
    float x = vPos.x / uDestSize.x * float(uPicSize.x) - 0.5;
    float x0 = floor(x);
    float t = smoothstep(0.0, 1.0, x - x0);
    vec3 c = mix(At(ivec2(int(x0), row)), At(ivec2(int(x0) + 1, row)), t);
    vec3 light = c * c;
    float width = mix(BEAM_NARROW, BEAM_WIDE, max(c.r, max(c.g, c.b)));
    light *= exp(-0.5 * across * across / (width * width)) * BEAM_GAIN;
    return sqrt(min(light, vec3(1.0)));
}
#endif

void main() {
#if CRT
    vec3 c = Beam();
    if (uBeamShare < 1.0) c = mix(At(ivec2(floor(vPos / uDestSize * vec2(uPicSize)))), c, uBeamShare);
#else
    vec3 c = Sharp();
#endif
    oColour = vec4(c, 1.0);
}
)";

// It draws the uploaded 8-bit picture through one of five prebuilt shader programs. It owns the GL
// context and every texture, program and vertex array it creates.
class GlPresenter final : public Presenter {
public:
    // The context passes to the presenter here, and the destructor deletes it. Init must succeed
    // before any other call.
    GlPresenter(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~GlPresenter() override {
#if defined(__EMSCRIPTEN__)
        if (fence_) glDeleteSync(fence_);
#endif
        // The functions are checked because Init may have failed partway through Load. Deleting
        // texture or vertex array 0, before they exist, is ignored by GL.
        if (gl_.DeleteTextures) {
            const GLuint textures[2] = {picture_, palette_};
            gl_.DeleteTextures(2, textures);
        }
        if (gl_.DeleteVertexArrays && vao_) gl_.DeleteVertexArrays(1, &vao_);
        if (gl_.DeleteProgram)
            for (const Program& p : programs_)
                if (p.id) gl_.DeleteProgram(p.id);
        // The context is deleted last, after the objects that live in it.
        SDL_GL_DeleteContext(context_);
    }
    const char* Name() const override { return "OpenGL"; }

    bool Init(std::string& why) {
        std::string missing;
        // Every entry point is fetched before any GL call is made through `gl_`.
        if (!gl_.Load(missing)) {
            why = "the OpenGL driver has no " + missing;
            return false;
        }
        // Every variant is built now, so that a driver that cannot build
        // one sends us to the fallback before the show starts.
        for (int variant = 0; variant < kVariants; ++variant)
            if (!Build(variant, why)) return false;
        // The vertex shader reads no attributes, but a core context still needs a vertex array
        // bound to draw. This one stays empty.
        gl_.GenVertexArrays(1, &vao_);
        GLuint textures[2];
        gl_.GenTextures(2, textures);
        picture_ = textures[0];
        palette_ = textures[1];
        // The default minifying filter expects mipmaps, which these textures lack, and integer
        // textures cannot be filtered linearly. Nearest filtering keeps both textures complete for
        // texelFetch.
        for (GLuint t : textures) {
            gl_.BindTexture(GL_TEXTURE_2D, t);
            gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        // After the loop the palette texture is still bound, so this call gives it its fixed
        // 256-by-1 storage. The picture texture gets its storage on the first Upload, since
        // `texW_` starts at 0.
        gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, kPaletteLayout, GL_UNSIGNED_BYTE, nullptr);
        // One byte per index means rows of any width, 321 for example, are not multiples of four.
        // Packing at 1 does the same for ReadBack's 3-byte pixels.
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
        // GetError picks up an error from any of the set-up calls above, not just the last one.
        if (gl_.GetError() != GL_NO_ERROR) {
            why = "the OpenGL set-up failed";
            return false;
        }
        // The window shows black from the start, before the first picture arrives.
        Clear();
        SDL_GL_SwapWindow(window_);
        return true;
    }

    void Upload(const Picture& picture) override {
        // A width of 0 makes Draw leave the screen black. The textures keep whatever they held.
        if (!ShowablePicture(picture)) {
            width_ = height_ = 0;
            return;
        }
        stretch_ = picture.stretchTo4x3;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, picture_);
        // The texture storage is reallocated only when the size changes. A picture of the same
        // size goes into the existing storage.
        if (picture.width != texW_ || picture.height != texH_) {
            gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, picture.width, picture.height, 0, GL_RED_INTEGER,
                           GL_UNSIGNED_BYTE, picture.pixels.data());
            texW_ = picture.width;
            texH_ = picture.height;
        } else {
            gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, GL_RED_INTEGER,
                              GL_UNSIGNED_BYTE, picture.pixels.data());
        }
        uint32_t colour[256];
        PaletteToArgb(picture.dac, colour);
        // 0xAARRGGBB is B, G, R, A in memory: red and blue change places for RGBA.
        if (kPaletteLayout == GL_RGBA)
            for (uint32_t& c : colour) c = (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
        // The palette is uploaded only when it differs from the last one sent. `paletteSet_` makes
        // the first call upload even if its colours equal the array's initial contents.
        if (!paletteSet_ || std::memcmp(colour, palette8_, sizeof colour) != 0) {
            paletteSet_ = true;
            std::memcpy(palette8_, colour, sizeof colour);
            // Unit 1 holds the palette and unit 0 the picture, matching the sampler units that
            // Build gives each program.
            gl_.ActiveTexture(GL_TEXTURE1);
            gl_.BindTexture(GL_TEXTURE_2D, palette_);
            gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, kPaletteLayout, GL_UNSIGNED_BYTE, colour);
        }
        width_ = picture.width;
        height_ = picture.height;
    }

    void Draw(const DrawSettings& settings) override {
        int outW = 0, outH = 0;
        // The drawable size is in pixels, which can differ from the window's size on high-density
        // displays. It is kept for ReadBack.
        SDL_GL_GetDrawableSize(window_, &outW, &outH);
        outW_ = outW;
        outH_ = outH;
        // Clearing first leaves black around the picture, and a black screen on every early return
        // below.
        Clear();
        if (width_ <= 0 || outW <= 0 || outH <= 0) return;
        const ScreenLayout layout =
            LayOutPicture(width_, height_, stretch_ && settings.aspect4x3, outW, outH, settings.integerScale);
        const ScreenRect& d = layout.dest;
        if (d.w <= 0 || d.h <= 0) return;
        // An axis blends only when the screen rectangle is not an exact multiple of the picture.
        // For example, 320 wide at scale 3 gives 960, with no blending; a width of 1000 blends.
        const bool blendX = d.w != width_ * layout.scaleX;
        const bool blendY = d.h != height_ * layout.scaleY;
        // Bit 0 is blending across and bit 1 blending down, so indices 0 to 3 cover the sharp
        // variants. The CRT look always uses index 4.
        const Program& p = programs_[settings.crt ? kCrtProgram : int(blendX) | int(blendY) << 1];
        gl_.UseProgram(p.id);
        // Pixel positions become clip space, with y flipped. For example, with outW 1000, d.x 100
        // and d.w 800, the left edge is -0.8 and the right edge 0.8.
        gl_.Uniform4f(p.uDest, 2.0f * d.x / outW - 1.0f, 1.0f - 2.0f * d.y / outH, 2.0f * (d.x + d.w) / outW - 1.0f,
                      1.0f - 2.0f * (d.y + d.h) / outH);
        // A uniform a variant lacks has location -1, and GL ignores calls for it. That is why the
        // same calls suit every program.
        gl_.Uniform2f(p.uDestSize, float(d.w), float(d.h));
        gl_.Uniform2i(p.uPicSize, width_, height_);
        gl_.Uniform2f(p.uScale, float(layout.scaleX), float(layout.scaleY));
        const int lines = CrtLines(height_);
        gl_.Uniform1f(p.uLines, float(lines));
        // Only the CRT variant declares `uBeamShare`.
        if (settings.crt) gl_.Uniform1f(p.uBeamShare, CrtBeamShare(d.h, lines));
        gl_.ActiveTexture(GL_TEXTURE0);
        // Both textures are bound again on every draw, so Draw does not depend on what Upload left
        // bound.
        gl_.BindTexture(GL_TEXTURE_2D, picture_);
        gl_.ActiveTexture(GL_TEXTURE1);
        gl_.BindTexture(GL_TEXTURE_2D, palette_);
        gl_.BindVertexArray(vao_);
        // The four vertices form the two triangles that cover the picture's rectangle.
        gl_.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // The width and height come from the last Draw, so a resize since then is not seen.
    bool ReadBack(int& width, int& height, std::vector<uint8_t>& rgb, std::string& error) override {
        width = outW_;
        height = outH_;
        if (width <= 0 || height <= 0) {
            error = "the window has no size";
            return false;
        }
        // GL returns rows bottom first. They go into a scratch buffer and are flipped into `rgb`
        // below.
        std::vector<uint8_t> upsideDown(size_t(width) * height * kReadBytes);
        gl_.ReadPixels(0, 0, width, height, kReadLayout, GL_UNSIGNED_BYTE, upsideDown.data());
        if (gl_.GetError() != GL_NO_ERROR) {
            error = "OpenGL could not read the window";
            return false;
        }
        rgb.resize(size_t(width) * height * 3);
        const size_t row = size_t(width) * 3, readRow = size_t(width) * kReadBytes;
        for (int y = 0; y < height; ++y) {
            // Output row y takes the read row counted from the bottom. For example, with a height
            // of 600, row 0 comes from row 599.
            const uint8_t* from = upsideDown.data() + size_t(height - 1 - y) * readRow;
            uint8_t* to = rgb.data() + size_t(y) * row;
            if (kReadBytes == 3)
                std::memcpy(to, from, row);
            else
                for (int x = 0; x < width; ++x) std::memcpy(to + x * 3, from + x * kReadBytes, 3);
        }
        return true;
    }

#if defined(__EMSCRIPTEN__)
    void Present() override {
        // The buffer is swapped before the fence, so the fence covers this picture's drawing.
        SDL_GL_SwapWindow(window_);
        // A browser's WebGL runs in another process; a fence says when this
        // picture is done there. One picture at a time: with two on their
        // way, a software GPU held the page's thread up past a frame's time.
        if (!fence_) fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The flush sends the fence to the GPU; until then it could not signal.
        glFlush();
    }

    // This reports busy only while the last fence has not signalled. Once it has, the fence is
    // freed, so the next Present can set a new one.
    bool Busy() override {
        if (!fence_) return false;
        // If the query leaves `status` alone, it counts as signalled, and the host is not held
        // back.
        GLint status = GL_SIGNALED;
        glGetSynciv(fence_, GL_SYNC_STATUS, 1, nullptr, &status);
        if (status != GL_SIGNALED) return true;
        glDeleteSync(fence_);
        fence_ = nullptr;
        return false;
    }
#else
    void Present() override { SDL_GL_SwapWindow(window_); }
#endif

private:
    // The viewport is reset to the whole drawable each time, because the window's size can change
    // between calls.
    void Clear() {
        int outW = 0, outH = 0;
        SDL_GL_GetDrawableSize(window_, &outW, &outH);
        gl_.Viewport(0, 0, outW, outH);
        gl_.ClearColor(0, 0, 0, 1);
        gl_.Clear(GL_COLOR_BUFFER_BIT);
    }

    // The prefix goes in as a separate first string, so the version line leads the source and the
    // defines come before the shader's own code.
    GLuint Compile(GLenum kind, const std::string& prefix, const char* source, std::string& why) {
        const GLuint shader = gl_.CreateShader(kind);
        const char* parts[2] = {prefix.c_str(), source};
        gl_.ShaderSource(shader, 2, parts, nullptr);
        gl_.CompileShader(shader);
        GLint ok = 0;
        gl_.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            // One byte is held back so the log stays terminated even when the driver fills the
            // buffer.
            gl_.GetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
            why = std::string("the shader does not build: ") + log;
            gl_.DeleteShader(shader);
            return 0;
        }
        return shader;
    }

    // A float as GLSL reads it, whatever the C locale says of decimal points.
    static std::string Float(float v) {
        // The number is written as an integer part and four decimal digits, so the text always has
        // a point that GLSL reads. For example, 1.25 gives "1.2500".
        char text[32];
        std::snprintf(text, sizeof text, "%d.%04d", int(v), int(std::lround((v - int(v)) * 10000)));
        return text;
    }

    // The variant's bits become the defines: bit 0 sets BLEND_X, bit 1 sets BLEND_Y and bit 2 sets
    // CRT. For example, variant 3 blends both ways, and variant 4 is the CRT look.
    bool Build(int variant, std::string& why) {
        const std::string prefix = std::string(kShaderVersion) + "#define BLEND_X " + std::to_string(variant & 1) +
                                   "\n#define BLEND_Y " + std::to_string((variant >> 1) & 1) + "\n#define CRT " +
                                   std::to_string((variant >> 2) & 1) + "\n#define BEAM_NARROW " +
                                   Float(kCrtBeamNarrow) + "\n#define BEAM_WIDE " + Float(kCrtBeamWide) +
                                   "\n#define BEAM_GAIN " + Float(kCrtBeamGain) + "\n";
        Program& p = programs_[variant];
        p.id = Link(prefix, why);
        if (!p.id) return false;
        // Uniform calls act on the program in use. Sampler units set here stay with the program,
        // so Draw never sets them.
        gl_.UseProgram(p.id);
        gl_.Uniform1i(gl_.GetUniformLocation(p.id, "uPicture"), 0);
        gl_.Uniform1i(gl_.GetUniformLocation(p.id, "uPalette"), 1);
        p.uDest = gl_.GetUniformLocation(p.id, "uDest");
        p.uDestSize = gl_.GetUniformLocation(p.id, "uDestSize");
        p.uPicSize = gl_.GetUniformLocation(p.id, "uPicSize");
        p.uScale = gl_.GetUniformLocation(p.id, "uScale");
        p.uLines = gl_.GetUniformLocation(p.id, "uLines");
        // Locations are looked up once here. Any name a variant lacks gives -1.
        p.uBeamShare = gl_.GetUniformLocation(p.id, "uBeamShare");
        return true;
    }

    GLuint Link(const std::string& prefix, std::string& why) {
        const GLuint vs = Compile(GL_VERTEX_SHADER, prefix, kVertexShader, why);
        if (!vs) return 0;
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, prefix, kFragmentShader, why);
        if (!fs) {
            gl_.DeleteShader(vs);
            return 0;
        }
        const GLuint program = gl_.CreateProgram();
        gl_.AttachShader(program, vs);
        gl_.AttachShader(program, fs);
        gl_.LinkProgram(program);
        // The shaders can be deleted once they are attached: GL keeps them until the program goes.
        gl_.DeleteShader(vs);
        gl_.DeleteShader(fs);
        GLint ok = 0;
        gl_.GetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            gl_.GetProgramInfoLog(program, sizeof log - 1, nullptr, log);
            why = std::string("the shader does not link: ") + log;
            // On failure no program is returned, and Build reports `why`.
            gl_.DeleteProgram(program);
            return 0;
        }
        return program;
    }

    // The window is only borrowed; the presenter does not destroy it.
    SDL_Window* window_;
    SDL_GLContext context_;
    Gl gl_;
    struct Program {
        GLuint id = 0;
        GLint uDest = -1, uDestSize = -1, uPicSize = -1, uScale = -1, uLines = -1, uBeamShare = -1;
    };
    // Blending across (1), down (2); the CRT look, which blends its own way.
    static constexpr int kCrtProgram = 4;
    static constexpr int kVariants = 5;
    // Indexed by variant, as Build fills the programs and Draw picks one.
    Program programs_[kVariants];
    GLuint vao_ = 0, picture_ = 0, palette_ = 0;
    // These are the picture texture's allocated size, 0 until the first Upload.
    int texW_ = 0, texH_ = 0;
    // These are the size of the picture shown; 0 means black only.
    int width_ = 0, height_ = 0;
    int outW_ = 0, outH_ = 0;
    bool stretch_ = false;
    // Holds the last palette sent, in the texture's byte order, for comparison with the next one.
    uint32_t palette8_[256] = {};
    bool paletteSet_ = false;
#if defined(__EMSCRIPTEN__)
    GLsync fence_ = nullptr;  // the last picture's, until it is done
#endif
};

}  // namespace

std::unique_ptr<Presenter> MakeGlPresenter(SDL_Window* window, std::string& why) {
    // The context is made current before Init, because every GL call there acts on the current
    // context.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        why = SDL_GetError();
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(window, context) != 0) {
        why = SDL_GetError();
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
#if !defined(__EMSCRIPTEN__)
    // Late swaps tear rather than wait a whole refresh, where the driver can.
    // (The browser shows what was drawn when the page's turn ends.)
    if (SDL_GL_SetSwapInterval(-1) != 0) SDL_GL_SetSwapInterval(1);
#endif
    // The presenter now owns the context. If Init fails, the presenter is destroyed, and its
    // destructor deletes the context.
    auto presenter = std::make_unique<GlPresenter>(window, context);
    if (!presenter->Init(why)) return nullptr;
    return presenter;
}

}  // namespace host
