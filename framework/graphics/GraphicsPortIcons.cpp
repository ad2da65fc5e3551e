// GraphicsPort's drawing of colour icons and picture shapes. Icons are laid
// with raster operations on monochrome and colour bitmaps selected into the
// port's icon context; picture shapes play enhanced metafiles, clipped,
// fitted or tiled.
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/Colors.h"
#include "framework/graphics/EnhMetafilePicture.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PictureShape.h"
#include "framework/views/looks/Looks.h"

using namespace win32;

namespace {

// Falls back to class 6 without a system environment; icon bitmaps are then kept and the grow box
// icon is looked for.
int32_t OsClass() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetOSVersionClass() : 6;
}

// Windows 95-family systems (classes 1, 3 and 5) had few GDI bitmaps to
// spare: there an icon's bitmaps live only while it is drawn. The NT family,
// later systems (7) included, keeps them.
bool KeepsIconBitmaps() {
    int32_t osClass = OsClass();
    return osClass == 2 || osClass == 4 || osClass >= 6;
}

} // namespace

// Lays an icon in two passes, one whitening the pixels it covers and one colouring them. Mode 0 or
// less uses mask and colour bitmap, higher modes the monochrome one. The bitmaps are built on
// first need, and the icon context stays with the port for later icons.
void GraphicsPort::DrawColorIcon(ColorIcon* icon, int32_t mode) {
    if (!icon || !icon->HasData() || !hdc) return;
    if (!icon->monoBitmap || !icon->maskBitmap || !icon->colorBitmap) icon->BuildIconBitmaps(this);
    if (!iconDc) iconDc = CreateCompatibleDC(hdc);
    if (!iconDc) return;
    auto look = [this](int32_t index) {
        return COLORREF(StoredColor(uint32_t(appearance ? appearance->GetColor(index) : GetStandardColorRGB(index))));
    };
    // Monochrome bitmaps have no colours of their own: GDI paints their 0 bits in the target's
    // text colour and their 1 bits in its back colour. Both are restored at the end.
    COLORREF oldBack = win32::SetBkColor(hdc, look(0));
    COLORREF oldText = win32::SetTextColor(hdc, look(10));

    // The icon's box in the edge form: a plain blit unscaled, else stretched
    // from the whole bitmap.
    int32_t w = icon->width, h = icon->height;
    // A bitmap that could not be built is skipped, so its pass is left out and the rest still
    // runs. The bitmap stays selected in the icon context until the next pass or the final
    // restore.
    auto blit = [&](HBITMAP bitmap, int32_t dx, int32_t dy, DWORD rop) {
        if (!bitmap) return;
        SelectObject(iconDc, bitmap);
        if (!AnyScale()) {
            BitBlt(hdc, icon->x + dx + originX, icon->y + dy + originY, w, h, iconDc, 0, 0, rop);
            return;
        }
        // The offset is scaled with the position, the origin is not. With x 10, dx 1, factor 2 and
        // origin 5 the left edge is 11 * 2 + 5 = 27, and a width of 16 becomes 32.
        double fx = FactorX(), fy = FactorY();
        StretchBlt(hdc, int32_t((icon->x + dx) * fx + originX), int32_t((icon->y + dy) * fy + originY),
                   int32_t(w * fx), int32_t(h * fy), iconDc, 0, 0, w, h, rop);
    };
    // Taken before the first pass, while the context still holds its own bitmap.
    HGDIOBJ displaced = GetCurrentObject(iconDc, OBJ_BITMAP);
    if (mode <= 0) {
        // The mask whitens the icon's pixels, the colour image paints them.
        blit(icon->maskBitmap, 0, 0, MERGEPAINT);
        blit(icon->colorBitmap, 0, 0, SRCAND);
    } else {
        // MERGEPAINT ors the inverted source into the target: source 0 gives white, source
        // 0xFFFFFF leaves the target as it is. Mode 2 does this once more, one unit to the right
        // and down, beneath the icon itself.
        if (mode == 2) blit(icon->monoBitmap, 1, 1, MERGEPAINT);
        blit(icon->monoBitmap, 0, 0, MERGEPAINT);
        if (mode == 1 || mode == 2) {
            // The colour changes between the passes, so 0 bits are laid in colour 21 by the
            // and-operation after the first pass used colour 10. Modes of 3 and above stop after
            // the first pass.
            win32::SetTextColor(hdc, look(21));
            blit(icon->monoBitmap, 0, 0, SRCAND);
        }
    }
    // Has to come before the bitmaps are released, because GDI does not delete a bitmap that is
    // still selected into a context.
    SelectObject(iconDc, displaced);
    win32::SetBkColor(hdc, oldBack);
    win32::SetTextColor(hdc, oldText);
    if (!KeepsIconBitmaps()) icon->ReleaseBitmaps();
}

// Answers where the picture goes and the box it belongs to, both in device coordinates. Without a
// picture both stay empty; an unknown display mode empties the picture's extent but still gives
// the frame.
void GraphicsPort::GetPictureShapeRects(PictureShape* shape, RECT* pictureRect, RECT* frameRect) {
    *pictureRect = RECT{0, 0, 0, 0};
    *frameRect = RECT{0, 0, 0, 0};
    if (!shape || !shape->picture) return;
    int32_t pw = 0, ph = 0;
    shape->picture->GetPixelSize(&pw, &ph);
    int32_t px = shape->x, py = shape->y, bw = shape->width, bh = shape->height;
    switch (shape->displayMode) {
    case 2:
        // Centres at natural size. The shift rounds downward for a picture larger than its box: 10
        // - 15 = -5 gives -3, where a division would give -2.
        px += (bw - pw) >> 1;
        py += (bh - ph) >> 1;
        break;
    case 4:
    case 6: {
        double scale = 0;
        // The smaller ratio keeps the proportions and fits both sides. A 200 by 50 picture in a
        // 100 by 50 box gets 0.5 and becomes 100 by 25; mode 6 then lowers it by 12. An empty
        // picture keeps scale 0, which avoids dividing by zero.
        if (pw > 0 && ph > 0) scale = std::min(double(bw) / pw, double(bh) / ph);
        int32_t sw = int32_t(pw * scale), sh = int32_t(ph * scale);
        if (shape->displayMode == 6) {
            px += (bw - sw) / 2;
            py += (bh - sh) / 2;
        }
        pw = sw;
        ph = sh;
        break;
    }
    case 5:
        pw = bw;
        ph = bh;
        break;
    case 1:
    case 3: break;
    default: pw = ph = 0;
    }
    int32_t l, t, r, b;
    ExtentBox(px, py, pw, ph, &l, &t, &r, &b);
    *pictureRect = RECT{l, t, r, b};
    ExtentBox(shape->x, shape->y, bw, bh, &l, &t, &r, &b);
    *frameRect = RECT{l, t, r, b};
}

void GraphicsPort::DrawPictureShape(PictureShape* shape) {
    if (!shape || !shape->picture || !hdc) return;
    // Other kinds are converted once and the result replaces the shape's picture, so later draws
    // skip this step. A failed conversion is deleted and leaves the shape as it was. Past this
    // point the cast below holds.
    if (shape->picture->GetKind() != kEnhMetafileKind) {
        auto* converted = new EnhMetafilePicture(shape->picture);
        if (!converted->HasData()) {
            delete converted;
            return;
        }
        shape->ReplacePicture(converted);
    }
    auto* picture = static_cast<EnhMetafilePicture*>(shape->picture);
    RECT pictureRect, frame;
    GetPictureShapeRects(shape, &pictureRect, &frame);
    int32_t pw = pictureRect.right - pictureRect.left, ph = pictureRect.bottom - pictureRect.top;
    int32_t fw = frame.right - frame.left, fh = frame.bottom - frame.top;
    int16_t mode = shape->displayMode;
    // Tiles can run over the frame, and so can natural-size pictures larger than it. The fitted
    // and stretched modes stay within the box and need no clipping.
    bool clip = mode == 3 || ((mode == 1 || mode == 2) && (pw > fw || ph > fh));
    HRGN saved = nullptr;
    int hadClip = 0;
    if (clip) {
        saved = CreateRectRgn(0, 0, 0, 0);
        // The former clip region is kept because IntersectClipRect changes the one in the context.
        // Without one, clipping is simply removed at the end.
        hadClip = GetClipRgn(hdc, saved);
        IntersectClipRect(hdc, frame.left, frame.top, frame.right, frame.bottom);
    }
    HENHMETAFILE metafile = picture->GetMetafile();
    if (mode == 3 && pw > 0 && ph > 0) {
        COLORREF oldBack = win32::SetBkColor(hdc, RGB(255, 255, 255));
        COLORREF oldText = win32::SetTextColor(hdc, RGB(0, 0, 0));
        // One extra column and row cover the remainder: a frame of 100 with tiles of 30 gives 4
        // columns, reaching 120. Clipping cuts the excess.
        int32_t columns = fw / pw + 1, rows = fh / ph + 1;
        // The picture played once into a bitmap, copied into every tile.
        HDC memory = CreateCompatibleDC(hdc);
        HBITMAP tile = memory ? CreateCompatibleBitmap(hdc, pw, ph) : nullptr;
        HGDIOBJ displaced = tile ? SelectObject(memory, tile) : nullptr;
        if (tile) {
            // A new bitmap's content is undefined, so it is whitened before the metafile plays
            // over it.
            PatBlt(memory, 0, 0, pw, ph, WHITENESS);
            SetStretchBltMode(memory, COLORONCOLOR);
            RECT whole{0, 0, pw, ph};
            PlayEnhMetaFile(memory, metafile, &whole);
        }
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t column = 0; column < columns; ++column) {
                RECT cell{pictureRect.left + column * pw, pictureRect.top + row * ph,
                          pictureRect.left + (column + 1) * pw, pictureRect.top + (row + 1) * ph};
                // Cells wholly outside the clipping are skipped, such as the spare column when the
                // tile width divides the frame exactly.
                if (!RectVisible(hdc, &cell)) continue;
                // If the tile bitmap could not be made, the metafile is played into the cell
                // directly, which is slower but still draws.
                if (tile)
                    BitBlt(hdc, cell.left, cell.top, pw, ph, memory, 0, 0, SRCCOPY);
                else
                    PlayEnhMetaFile(hdc, metafile, &cell);
            }
        if (tile) {
            // The bitmap must leave the context before it can be deleted; the context itself goes
            // last.
            SelectObject(memory, displaced);
            DeleteObject(tile);
        }
        if (memory) DeleteDC(memory);
        win32::SetBkColor(hdc, oldBack);
        win32::SetTextColor(hdc, oldText);
    } else if (mode != 3 && RectVisible(hdc, &pictureRect)) {
        PlayEnhMetaFile(hdc, metafile, &pictureRect);
    }
    if (clip) {
        SelectClipRgn(hdc, hadClip == 1 ? saved : nullptr);
        DeleteObject(saved);
    }
}

void GraphicsPort::DrawGrowBox(int32_t x, int32_t y) {
    GraphicsGlobals& g = GetGraphicsGlobals();
    if (!g.growBoxLooked) {
        // Marked before the attempt, so an icon that cannot be loaded is not looked for again on
        // later draws.
        g.growBoxLooked = true;
        int32_t osClass = OsClass();
        // The oldest systems drew a plain grow box: no icon.
        if (osClass != 1 && osClass != 2) {
            auto* icon = new ColorIcon(this, nullptr, "GrowWin95");
            if (icon->HasData())
                g.growBoxIcon = icon;
            else
                delete icon;
        }
    }
    SetFillColor(18);
    PaintRect(x, y, 16, 16);
    if (g.growBoxIcon) {
        // The icon is shared through the graphics globals, so it is moved to the wanted place
        // before it is drawn.
        g.growBoxIcon->MoveTo(x, y);
        DrawColorIcon(g.growBoxIcon, 0);
    }
}
