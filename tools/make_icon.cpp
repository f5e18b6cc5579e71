// make_icon OUTPUT.ico [PREVIEW.ppm]: draws the launcher's icon, a software box
// with a disc in front of it, as nine uncompressed BMP images (48, 32 and 16 px
// at 4, 8 and 32 bits per pixel). The artwork is the table of shapes below, in a
// 48-unit design space; each image is rendered from it with 8x8 supersampling.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Rgba { double r, g, b, a; };
struct Pt { double x, y; };

// Splits 0xRRGGBB into channels from 0 to 1: 0x79b0f4 gives 121/255, 176/255 and 244/255, about
// 0.47, 0.69 and 0.96.
Rgba rgb(int hex, double a = 1.0)
{
    return {((hex >> 16) & 255) / 255.0, ((hex >> 8) & 255) / 255.0, (hex & 255) / 255.0, a};
}

// Linear blend, alpha included: t = 0 gives p and t = 1 gives q. t is not clamped, so callers keep
// it in that range.
Rgba mix(Rgba p, Rgba q, double t)
{
    return {p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t};
}

// Even-odd test: each edge crossed by a ray from p towards larger x flips the answer. For (10, 20)
// in kFront only the edge at x = 27 lies to the right, so one flip means inside. Comparing both
// ends with the same `>` counts a shared corner once and skips horizontal edges, which would
// divide by zero.
bool in_polygon(const Pt *v, int n, Pt p)
{
    bool in = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        if ((v[i].y > p.y) != (v[j].y > p.y) &&
            p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            in = !in;
    }
    return in;
}

// Projects p onto the line through a and b and clamps t to the segment, so beyond an end the
// distance is to that end point. a and b must differ, or the division is by zero.
double segment_distance(Pt a, Pt b, Pt p)
{
    double dx = b.x - a.x, dy = b.y - a.y;
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Distance to the nearest edge, without a sign: it is the same on either side of the outline.
double edge_distance(const Pt *v, int n, Pt p)
{
    double d = 1e9;
    for (int i = 0, j = n - 1; i < n; j = i++) d = std::fmin(d, segment_distance(v[j], v[i], p));
    return d;
}

// The box: front face, right side and lid of a carton standing slightly left of centre.
const Pt kFront[] = {{5, 14}, {27, 14}, {27, 45}, {5, 45}};
// y grows downwards. The faces share their corner points, so they meet without a gap; the side's
// edges rise 8 units over 10 across, and kSideBand follows the same slant to continue kBand around
// the corner.
const Pt kSide[] = {{27, 14}, {37, 6}, {37, 37}, {27, 45}};
const Pt kTop[] = {{5, 14}, {15, 6}, {37, 6}, {27, 14}};
const Pt kBand[] = {{5, 19}, {27, 19}, {27, 24}, {5, 24}};
const Pt kSideBand[] = {{27, 19}, {37, 11}, {37, 16}, {27, 24}};

const Pt kDiscCentre = {31.5, 31.5};
const double kDiscRadius = 15.0;

// Colour of the artwork at one point of the design space; `stroke` is the
// outline width in design units, wider for the smaller images so edges survive.
Rgba shade(Pt p, double stroke)
{
    // Painted from back to front, each layer replacing the one before: faces, their outline, then
    // the disc. A point that nothing covers stays transparent.
    Rgba c = {0, 0, 0, 0};
    const Rgba outline = rgb(0x0f2746);

    if (in_polygon(kFront, 4, p)) {
        double t = (p.y - 14) / 31.0;
        c = mix(rgb(0x3f86e6), rgb(0x1c4c9c), t);
        if (in_polygon(kBand, 4, p)) c = rgb(0xf2f6fb);
    }
    if (in_polygon(kSide, 4, p)) {
        c = mix(rgb(0x1d4c94), rgb(0x123266), (p.y - 6) / 39.0);
        if (in_polygon(kSideBand, 4, p)) c = rgb(0xb9c6d8);
    }
    if (in_polygon(kTop, 4, p)) c = rgb(0x79b0f4);
    // Only points already on the box can become outline, so the line never spreads outside the
    // silhouette. Taking the nearest edge of all three faces also draws the creases between them.
    if (c.a > 0) {
        double d = std::fmin(edge_distance(kFront, 4, p),
                             std::fmin(edge_distance(kSide, 4, p), edge_distance(kTop, 4, p)));
        if (d < stroke * 0.5) c = outline;
    }

    double dx = p.x - kDiscCentre.x, dy = p.y - kDiscCentre.y;
    double r = std::sqrt(dx * dx + dy * dy);
    if (r <= kDiscRadius) {
        // Silver with a soft rainbow sheen that turns with the angle, like a pressed disc.
        double ang = std::atan2(dy, dx);
        // The doubled angle gives two bright and two dark sectors, opposite each other; the result
        // stays within 0 to 1.
        double sheen = 0.5 + 0.5 * std::cos(2 * ang + 0.6);
        Rgba hue = {0.5 + 0.5 * std::cos(3 * ang), 0.5 + 0.5 * std::cos(3 * ang - 2.1),
                    0.5 + 0.5 * std::cos(3 * ang + 2.1), 1};
        c = mix(rgb(0xc9ced6), rgb(0xf7f9fc), sheen);
        // The tint grows from nothing at the centre to 22 percent at the rim. The hue's channels
        // are shifted by 2.1 radians, about a third of a turn.
        c = mix(c, hue, 0.22 * (r / kDiscRadius));
        // The order of these tests matters, since later ones override earlier ones. The hole comes
        // last and clears the alpha, so it is transparent even where the box lies behind it.
        if (r < 5.2) c = rgb(0xa9b1bd);           // clear hub
        if (r < 5.2 && r > 4.4) c = rgb(0x8893a3);
        if (kDiscRadius - r < stroke * 0.6) c = rgb(0x4b5566);
        if (r < 2.4) c = {0, 0, 0, 0};            // the hole
        else if (r < 2.4 + stroke * 0.5) c = rgb(0x4b5566);
    }
    return c;
}

struct Image {
    int size;
    std::vector<Rgba> px;  // top-down, straight alpha
};

Image render(int size)
{
    const int ss = 8;
    const double scale = 48.0 / size;
    // In pixels of the finished image these are 1.1 at 48, 1.5 / 1.5 = 1 at 32, and 2.0 / 3 = 0.67
    // at 16.
    const double stroke = size >= 48 ? 1.1 : size >= 32 ? 1.5 : 2.0;
    Image img{size, std::vector<Rgba>(size * size)};
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < ss; sy++)
                for (int sx = 0; sx < ss; sx++) {
                    // Samples sit at the centres of the 8x8 cells: at 16 px the scale is 3, so the
                    // first one is at 0.5 / 8 * 3 = 0.1875 units.
                    Pt p = {(x + (sx + 0.5) / ss) * scale, (y + (sy + 0.5) / ss) * scale};
                    Rgba c = shade(p, stroke);
                    // Colour is weighted by alpha so that transparent samples do not darken the
                    // edges: with 32 of 64 samples opaque, alpha is 0.5 and the colour is the mean
                    // of those 32 alone.
                    r += c.r * c.a; g += c.g * c.a; b += c.b * c.a; a += c.a;
                }
            Rgba &o = img.px[y * size + x];
            o.a = a / (ss * ss);
            // Dividing by the summed alpha returns to straight alpha; a pixel with none keeps its
            // zeros.
            if (a > 0) { o.r = r / a; o.g = g / a; o.b = b / a; }
        }
    return img;
}

// The 16 colours of the standard VGA palette, and for 8 bits a 6x6x6 cube with 40 greys.
std::vector<int> palette(int bits)
{
    std::vector<int> pal;
    if (bits == 4) {
        pal = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
               0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
    } else {
        // 216 cube colours in steps of 51, then greys from 6 to 240 in steps of 6, make exactly
        // 256 entries, so an index fits in a byte.
        for (int r = 0; r < 6; r++)
            for (int g = 0; g < 6; g++)
                for (int b = 0; b < 6; b++) pal.push_back((r * 51) << 16 | (g * 51) << 8 | (b * 51));
        for (int i = 0; i < 40; i++) {
            int v = 6 + i * 6;
            pal.push_back(v << 16 | v << 8 | v);
        }
    }
    return pal;
}

// Smallest squared distance, with green weighted most and blue least. Alpha is ignored, and on a
// tie the lower index wins.
int nearest(const std::vector<int> &pal, Rgba c)
{
    int best = 0;
    double best_d = 1e9;
    for (size_t i = 0; i < pal.size(); i++) {
        Rgba p = rgb(pal[i]);
        double d = (p.r - c.r) * (p.r - c.r) * 0.30 + (p.g - c.g) * (p.g - c.g) * 0.59 + (p.b - c.b) * (p.b - c.b) * 0.11;
        if (d < best_d) { best_d = d; best = static_cast<int>(i); }
    }
    return best;
}

// Both writers put the low byte first, as the icon format requires.
void put16(std::vector<uint8_t> &v, unsigned x) { v.push_back(x & 255); v.push_back((x >> 8) & 255); }
void put32(std::vector<uint8_t> &v, unsigned x) { put16(v, x & 0xffff); put16(v, x >> 16); }

// Rows are padded to whole 4-byte units: 48 px take 24 bytes at 4 bits and 8 bytes at 1 bit, where
// 6 would hold the pixels.
int row_bytes(int size, int bits) { return ((size * bits + 31) / 32) * 4; }

// One icon image: BITMAPINFOHEADER (height doubled), colour table, colour bits, AND mask.
std::vector<uint8_t> encode(const Image &img, int bits)
{
    const int n = img.size;
    const int xor_row = row_bytes(n, bits), and_row = row_bytes(n, 1);
    std::vector<int> pal = bits <= 8 ? palette(bits) : std::vector<int>();
    std::vector<uint8_t> v;
    put32(v, 40); put32(v, n); put32(v, 2 * n); put16(v, 1); put16(v, bits);
    put32(v, 0); put32(v, (xor_row + and_row) * n);
    // Resolution, colours used and important colours. Zero colours used means a full table of
    // 2^bits entries, which is what palette() supplies for 4 and 8 bits.
    put32(v, 0); put32(v, 0); put32(v, 0); put32(v, 0);
    // Table entries are stored as blue, green, red and a zero byte.
    for (int c : pal) { v.push_back(c & 255); v.push_back((c >> 8) & 255); v.push_back((c >> 16) & 255); v.push_back(0); }

    // Without alpha, a pixel is either drawn or transparent.
    const double opaque_at = 0.45;
    // Bitmap rows run from the bottom up, while Image holds them top-down; the mask below has to
    // follow the same order.
    for (int y = n - 1; y >= 0; y--) {
        std::vector<uint8_t> row(xor_row, 0);
        for (int x = 0; x < n; x++) {
            Rgba c = img.px[y * n + x];
            if (bits == 32) {
                row[x * 4 + 0] = static_cast<uint8_t>(std::lround(c.b * 255));
                row[x * 4 + 1] = static_cast<uint8_t>(std::lround(c.g * 255));
                row[x * 4 + 2] = static_cast<uint8_t>(std::lround(c.r * 255));
                row[x * 4 + 3] = static_cast<uint8_t>(std::lround(c.a * 255));
            } else {
                // Index 0 is black in both palettes. Transparent pixels need it: the mask keeps
                // the background there, and the colour is then XORed onto it.
                int idx = c.a >= opaque_at ? nearest(pal, c) : 0;
                // At 4 bits two pixels share a byte, the left one in the high half.
                if (bits == 8) row[x] = static_cast<uint8_t>(idx);
                else row[x / 2] |= static_cast<uint8_t>(x % 2 ? idx : idx << 4);
            }
        }
        v.insert(v.end(), row.begin(), row.end());
    }
    for (int y = n - 1; y >= 0; y--) {
        std::vector<uint8_t> row(and_row, 0);
        for (int x = 0; x < n; x++) {
            double a = img.px[y * n + x].a;
            // The lower depths use the same threshold as the colour rows, so mask and colours
            // agree on each pixel. At 32 bits partly covered pixels stay unmasked and their alpha
            // does the blending.
            bool transparent = bits == 32 ? a <= 0.0 : a < opaque_at;
            if (transparent) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        v.insert(v.end(), row.begin(), row.end());
    }
    return v;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico [PREVIEW.ppm]\n");
        return 2;
    }
    const int sizes[3] = {48, 32, 16};
    const int depths[3] = {4, 8, 32};
    Image images[3] = {render(48), render(32), render(16)};

    std::vector<std::vector<uint8_t>> bmps;
    std::vector<int> entry_size, entry_bits;
    // `sizes` and `images` are in the same order, and the three vectors grow together, so one
    // index describes one image in the directory below.
    for (int d : depths)
        for (int i = 0; i < 3; i++) {
            bmps.push_back(encode(images[i], d));
            entry_size.push_back(sizes[i]);
            entry_bits.push_back(d);
        }

    std::vector<uint8_t> ico;
    put16(ico, 0); put16(ico, 1); put16(ico, static_cast<unsigned>(bmps.size()));
    // The first image follows the 6-byte header and the 16-byte entries: with nine images it
    // starts at 6 + 144 = 150.
    unsigned offset = 6 + 16 * static_cast<unsigned>(bmps.size());
    for (size_t i = 0; i < bmps.size(); i++) {
        ico.push_back(static_cast<uint8_t>(entry_size[i]));
        ico.push_back(static_cast<uint8_t>(entry_size[i]));
        // The colour count is a single byte, so 256 colours do not fit and are given as 0, as is
        // an image without a palette.
        ico.push_back(entry_bits[i] == 4 ? 16 : 0);
        ico.push_back(0);
        put16(ico, 1); put16(ico, entry_bits[i]);
        put32(ico, static_cast<unsigned>(bmps[i].size())); put32(ico, offset);
        offset += static_cast<unsigned>(bmps[i].size());
    }
    for (auto &b : bmps) ico.insert(ico.end(), b.begin(), b.end());

    std::FILE *f = std::fopen(argv[1], "wb");
    bool ok = f && std::fwrite(ico.data(), 1, ico.size(), f) == ico.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "make_icon: cannot write '%s'\n", argv[1]);
        return 1;
    }

    // A preview for people: the 48 px image over white, scaled 4x, as a PPM.
    if (argc == 3) {
        std::FILE *p = std::fopen(argv[2], "wb");
        // The icon is already complete here; a preview that cannot be opened still makes the exit
        // code 1.
        if (!p) return 1;
        const int z = 4, n = 48;
        std::fprintf(p, "P6 %d %d 255\n", n * z, n * z);
        for (int y = 0; y < n * z; y++)
            for (int x = 0; x < n * z; x++) {
                Rgba c = mix(rgb(0xffffff), images[0].px[(y / z) * n + x / z], 1.0);
                Rgba w = rgb(0xffffff);
                double a = images[0].px[(y / z) * n + x / z].a;
                // Blends each channel over white by alpha: black at alpha 0.5 gives 127.5, rounded
                // to 128.
                uint8_t out[3] = {static_cast<uint8_t>(std::lround((w.r + (c.r - w.r) * a) * 255)),
                                  static_cast<uint8_t>(std::lround((w.g + (c.g - w.g) * a) * 255)),
                                  static_cast<uint8_t>(std::lround((w.b + (c.b - w.b) * a) * 255))};
                std::fwrite(out, 1, 3, p);
            }
        std::fclose(p);
    }
    return 0;
}
