// The raster core against pixman and cairo on the same pixel buffers (our
// surfaces are pixman's x8r8g8b8 and cairo's RGB24): filled rectangles and
// 512 × 512 transfers against pixman (goal: at most 1.5 times its time),
// region set operations against pixman's region32 (goal: at most twice),
// one-pixel lines and filled polygons against cairo without antialiasing
// (goal: no slower). A plain row loop is the floor for the fills.
#include "bench/BenchHarness.h"
#include "platform/screen/Raster.h"

#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Runs the same raster and region work through this program's own routines and through pixman,
// cairo or a plain loop. Boxes supplies repeatable random rectangles, which the fills, the regions
// and the lines each read in their own way, while Star makes the polygons. Each benchmark function
// makes its own canvases or band lists, and the inputs shared by two sides come from one function,
// so both get identical shapes. The libraries work straight on the pixels of a Surface, which
// therefore has to outlive every image or cairo surface wrapped around it.
constexpr int kSide = 1024;

// Random boxes stored flat, four numbers each, so users step through v by 4. The fixed seed
// repeats the same list on every run.
struct Boxes {
    std::vector<int32_t> v; // x, y, w, h
    explicit Boxes(int count, int maxSide, uint32_t seed = 1) {
        std::mt19937 random(seed);
        for (int i = 0; i < count; ++i) {
            // Sides run from 1 to maxSide, and the position is taken modulo kSide minus the side.
            // With a side of 64, x is 0 to 959, so the right edge is at most 1023 and stays on the
            // canvas. maxSide must be below kSide, or that modulus could become zero.
            int w = 1 + int(random() % uint32_t(maxSide)),
                h = 1 + int(random() % uint32_t(maxSide));
            v.insert(v.end(), {int32_t(random() % uint32_t(kSide - w)),
                               int32_t(random() % uint32_t(kSide - h)), w, h});
        }
    }
};

Surface Canvas() {
    Surface s;
    ResizeSurface(s, kSide, kSide);
    return s;
}

const Boxes& Rectangles() {
    static const Boxes boxes(10000, 64);
    return boxes;
}

void FillOurs(benchmark::State& state) {
    Surface s = Canvas();
    const Boxes& b = Rectangles();
    for (auto _ : state) {
        // The flat index doubles as the colour, so successive boxes differ: 0, 4, 8 and so on.
        // FillRect takes right and bottom edges, here x + w and y + h, where pixman_fill takes
        // width and height.
        for (size_t i = 0; i < b.v.size(); i += 4)
            FillRect(s, b.v[i], b.v[i + 1], b.v[i] + b.v[i + 2], b.v[i + 1] + b.v[i + 3],
                     SolidPaint(uint32_t(i) & 0xFFFFFF), nullptr);
        benchmark::DoNotOptimize(s.pixels.data());
    }
}

void FillPixman(benchmark::State& state) {
    Surface s = Canvas();
    const Boxes& b = Rectangles();
    for (auto _ : state) {
        for (size_t i = 0; i < b.v.size(); i += 4)
            pixman_fill(s.pixels.data(), kSide, 32, b.v[i], b.v[i + 1], b.v[i + 2], b.v[i + 3],
                        uint32_t(i) & 0xFFFFFF);
        benchmark::DoNotOptimize(s.pixels.data());
    }
}

void FillRows(benchmark::State& state) {
    Surface s = Canvas();
    const Boxes& b = Rectangles();
    for (auto _ : state) {
        for (size_t i = 0; i < b.v.size(); i += 4)
            for (int32_t y = b.v[i + 1]; y < b.v[i + 1] + b.v[i + 3]; ++y) {
                // Looks the row up once per line, leaving a bare store in the inner loop.
                uint32_t* row = s.Row(y);
                for (int32_t x = b.v[i]; x < b.v[i] + b.v[i + 2]; ++x)
                    row[x] = uint32_t(i) & 0xFFFFFF;
            }
        benchmark::DoNotOptimize(s.pixels.data());
    }
}

QZ_BENCHMARK_PAIR("Raster/fill 10000 rectangles", "pixman_fill", FillOurs, FillPixman);
// Times FillOurs a second time, now beside the plain loop instead of pixman.
QZ_BENCHMARK_PAIR("Raster/fill 10000 rectangles (floor)", "row loop", FillOurs, FillRows);

// Copies a square of `side` pixels of a fresh canvas into another, stretched
// to 512 x 512 at (x, y).
void BlitLoop(benchmark::State& state, int32_t side, int x, int y) {
    // Source and destination are separate surfaces, so the copy never overlaps itself. A side of
    // 512 gives a copy at equal size, a side of 256 doubles every pixel in both directions.
    Surface source = Canvas(), destination = Canvas();
    BlitSource from;
    from.surface = &source;
    from.width = side;
    from.height = side;
    for (auto _ : state) {
        Blit(destination, x, y, 512, 512, from, kRopSrcCopy, nullptr, nullptr);
        benchmark::DoNotOptimize(destination.pixels.data());
    }
}

void BlitOurs(benchmark::State& state) { BlitLoop(state, 512, 100, 100); }

void BlitPixman(benchmark::State& state) {
    Surface source = Canvas(), destination = Canvas();
    for (auto _ : state) {
        // Strides are counted in 32-bit units here, hence kSide, whereas pixman_image_create_bits
        // below wants bytes, hence kSide * 4.
        pixman_blt(source.pixels.data(), destination.pixels.data(), kSide, kSide, 32, 32, 0, 0, 100,
                   100, 512, 512);
        benchmark::DoNotOptimize(destination.pixels.data());
    }
}

QZ_BENCHMARK_PAIR("Raster/BitBlt 512x512", "pixman_blt", BlitOurs, BlitPixman);

void StretchOurs(benchmark::State& state) { BlitLoop(state, 256, 0, 0); }

void StretchPixman(benchmark::State& state) {
    Surface source = Canvas(), destination = Canvas();
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide, source.pixels.data(), kSide * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSide, kSide,
                                                   destination.pixels.data(), kSide * 4);
    pixman_transform_t half;
    // A pixman transform maps destination to source, so doubling the size takes a scale of 0.5:
    // the centre of destination pixel 511 falls at 255.75, inside source pixel 255.
    pixman_transform_init_scale(&half, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(src, &half);
    // Nearest sampling repeats source pixels without blending neighbours.
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 512, 512);
        benchmark::DoNotOptimize(destination.pixels.data());
    }
    // The images borrow the pixel memory, so this releases the wrappers while the two surfaces
    // free their pixels on return.
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

QZ_BENCHMARK_PAIR("Raster/StretchBlt 256 to 512", "pixman nearest composite", StretchOurs,
                  StretchPixman);

const Boxes& RegionBoxes() {
    static const Boxes boxes(1000, 80, 7);
    return boxes;
}

void RegionsOurs(benchmark::State& state) {
    const Boxes& b = RegionBoxes();
    for (auto _ : state) {
        // Both lists start empty in every round, so building them up is part of the measured time.
        BandList all, odd;
        for (size_t i = 0; i < b.v.size(); i += 4) {
            BandList r =
                RectBands32(b.v[i], b.v[i + 1], b.v[i] + b.v[i + 2], b.v[i + 1] + b.v[i + 3]);
            CombineBandsInto(all, r, RegionOperation::Union);
            // i moves by 4, so i % 8 is 0 or 4 and every second box goes into odd: those at 4, 12,
            // 20 and so on. As all receives every box, odd lies wholly within it, which makes the
            // intersection equal to odd.
            if (i % 8) CombineBandsInto(odd, r, RegionOperation::Union);
        }
        // Ellipses of 60 by 40 march diagonally, the last from (891, 693) to (951, 733). They join
        // all but not odd, so they also add to the difference.
        for (int e = 0; e < 100; ++e)
            CombineBandsInto(all, EllipseBands(e * 9, e * 7, e * 9 + 60, e * 7 + 40),
                             RegionOperation::Union);
        BandList both = CombineBands(all, odd, RegionOperation::Intersection);
        BandList rest = CombineBands(all, odd, RegionOperation::Difference);
        benchmark::DoNotOptimize(both.size() + rest.size());
    }
}

void RegionsPixman(benchmark::State& state) {
    const Boxes& b = RegionBoxes();
    for (auto _ : state) {
        pixman_region32_t all, odd, r, both, rest;
        pixman_region32_init(&all);
        pixman_region32_init(&odd);
        for (size_t i = 0; i < b.v.size(); i += 4) {
            // Initialised and finished within each pass, since r gets a new rectangle every time
            // and may own memory in between.
            pixman_region32_init_rect(&r, b.v[i], b.v[i + 1], uint32_t(b.v[i + 2]),
                                      uint32_t(b.v[i + 3]));
            pixman_region32_union(&all, &all, &r);
            if (i % 8) pixman_region32_union(&odd, &odd, &r);
            pixman_region32_fini(&r);
        }
        for (int e = 0; e < 100; ++e) {
            // pixman has no ellipses: the same bands, handed over as boxes.
            BandList ellipse = EllipseBands(e * 9, e * 7, e * 9 + 60, e * 7 + 40);
            std::vector<pixman_box32_t> boxes;
            // Flattens the bands into left, top, right, bottom boxes, the order of pixman_box32_t.
            // This conversion and the EllipseBands call are inside the timed loop, so they count
            // towards pixman's time.
            ForEachBandRect(ellipse, [&](int32_t l, int32_t t, int32_t rt, int32_t bt) {
                boxes.push_back({l, t, rt, bt});
            });
            pixman_region32_init_rects(&r, boxes.data(), int(boxes.size()));
            pixman_region32_union(&all, &all, &r);
            pixman_region32_fini(&r);
        }
        pixman_region32_init(&both);
        pixman_region32_init(&rest);
        pixman_region32_intersect(&both, &all, &odd);
        pixman_region32_subtract(&rest, &all, &odd);
        benchmark::DoNotOptimize(pixman_region32_n_rects(&both) + pixman_region32_n_rects(&rest));
        // Regions can own heap memory, so all four must be finished in each round or the loop
        // would leak.
        for (pixman_region32_t* p : {&all, &odd, &both, &rest})
            pixman_region32_fini(p);
    }
}

QZ_BENCHMARK_PAIR("Regions/1000 rectangles and 100 ellipses", "pixman region32", RegionsOurs,
                  RegionsPixman)
    .Unit(benchmark::kMillisecond);

// Each box serves as a start point and an offset. Both offsets are 1 to 200, so every line runs
// down and to the right, none is exactly level or upright, and the end stays on the canvas.
const Boxes& Lines() {
    static const Boxes boxes(10000, 200, 3);
    return boxes;
}

void LinesOurs(benchmark::State& state) {
    Surface s = Canvas();
    const Boxes& b = Lines();
    Paint black = SolidPaint(0);
    for (auto _ : state) {
        for (size_t i = 0; i < b.v.size(); i += 4)
            PlotLine(s, b.v[i], b.v[i + 1], b.v[i] + b.v[i + 2], b.v[i + 1] + b.v[i + 3], black,
                     nullptr);
        benchmark::DoNotOptimize(s.pixels.data());
    }
}

void LinesCairo(benchmark::State& state) {
    Surface s = Canvas();
    const Boxes& b = Lines();
    // Cairo draws into the Surface's own pixels without copying them, with the stride in bytes.
    // The surface must not be resized while cairo holds this pointer.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.pixels.data()),
                                            CAIRO_FORMAT_RGB24, kSide, kSide, kSide * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (auto _ : state) {
        for (size_t i = 0; i < b.v.size(); i += 4) {
            // The half pixel moves whole coordinates to pixel centres, so a line of width 1 is
            // centred on the pixels it names.
            cairo_move_to(cr, b.v[i] + 0.5, b.v[i + 1] + 0.5);
            cairo_line_to(cr, b.v[i] + b.v[i + 2] + 0.5, b.v[i + 1] + b.v[i + 3] + 0.5);
            // Stroking clears the path, so each line is drawn separately, matching the one
            // PlotLine call per line.
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(s.pixels.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

QZ_BENCHMARK_PAIR("Raster/10000 one-pixel lines", "cairo, no antialiasing", LinesOurs, LinesCairo)
    .Unit(benchmark::kMillisecond);

std::vector<BandPoint> Star(int i) {
    std::vector<BandPoint> points;
    // Centres lie between 40 and 979 and the radius is 30, so all points fall within 10 to 1009.
    int cx = 40 + (i * 37) % 940, cy = 40 + (i * 53) % 940;
    for (int k = 0; k < 5; ++k) {
        // Steps of 144 degrees visit every second corner of a pentagon, giving a star whose edges
        // cross. Offsets are cut towards zero: star 1 has its centre at (77, 93) and begins (107,
        // 93), (53, 110).
        double a = k * 4 * M_PI / 5;
        points.push_back({cx + int32_t(30 * std::cos(a)), cy + int32_t(30 * std::sin(a))});
    }
    return points;
}

void PolygonsOurs(benchmark::State& state) {
    Surface s = Canvas();
    Paint black = SolidPaint(0);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            // The star is computed inside the timed loop here and in PolygonsCairo, so its cost
            // weighs on both sides.
            std::vector<BandPoint> p = Star(i);
            FillPolygon(s, p.data(), int32_t(p.size()), true, black, nullptr);
        }
        benchmark::DoNotOptimize(s.pixels.data());
    }
}

void PolygonsCairo(benchmark::State& state) {
    Surface s = Canvas();
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(s.pixels.data()),
                                            CAIRO_FORMAT_RGB24, kSide, kSide, kSide * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // The edges wind twice around the middle of the star. The winding rule fills it, where the
    // even-odd rule would leave a hole.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            std::vector<BandPoint> p = Star(i);
            cairo_move_to(cr, p[0].x, p[0].y);
            for (size_t k = 1; k < p.size(); ++k)
                cairo_line_to(cr, p[k].x, p[k].y);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(s.pixels.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

QZ_BENCHMARK_PAIR("Raster/1000 filled polygons", "cairo, no antialiasing", PolygonsOurs,
                  PolygonsCairo)
    .Unit(benchmark::kMillisecond);

} // namespace
