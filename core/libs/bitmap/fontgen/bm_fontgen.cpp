// Makes the glyph tables of the built-in bitmap fonts from four outline
// faces (regular, bold, oblique, bold oblique of one monospaced family).
//
//   bm_fontgen out.cpp regular.ttf bold.ttf oblique.ttf boldoblique.ttf
//
// Each cell size gets the largest pixel size at which every Latin-1 glyph of
// all four faces fits its cell below a blank top row around one common
// baseline, centred by its advance.  Rows are written least significant bit leftmost, as page bitmaps
// hold them.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Cell {
    const char* prefix; // font names bm_<prefix><style>
    int width;
    int height;
};
constexpr Cell cells[2] = {{"BMS10", 22, 33}, {"BMS12", 20, 28}};
// The faces in the order of the arguments and their style suffixes.
constexpr const char* styles[4] = {"", "B", "K", "BK"};

bool blank_cell(int c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0x9F);
}

FT_Face open_face(FT_Library lib, const char* path) {
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path, 0, &face)) {
        fprintf(stderr, "bm_fontgen: cannot open %s\n", path);
        return nullptr;
    }
    return face;
}

bool load(FT_Face face, int c) {
    return FT_Load_Char(face, static_cast<FT_ULong>(c),
                        FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0;
}

int pixel(const FT_Bitmap& b, int x, int y) {
    return (b.buffer[y * b.pitch + x / 8] >> (7 - x % 8)) & 1;
}

// Extent of the faces' glyphs at the current pixel size: highest row above
// and lowest below the baseline, and whether every glyph fits the width.
struct Extent {
    int above = 0;
    int below = 0;
    bool fits = true;
};

Extent measure(FT_Face* faces, const Cell& cell) {
    Extent e;
    for (int f = 0; f < 4; f++)
        for (int c = 0; c < 256; c++) {
            if (blank_cell(c) || !load(faces[f], c)) continue;
            FT_GlyphSlot g = faces[f]->glyph;
            if (!g->bitmap.rows) continue;
            int advance = static_cast<int>(g->advance.x >> 6);
            int left = (cell.width - advance) / 2 + g->bitmap_left;
            if (left < 0 || left + static_cast<int>(g->bitmap.width) > cell.width) e.fits = false;
            e.above = std::max(e.above, g->bitmap_top);
            e.below = std::max(e.below, static_cast<int>(g->bitmap.rows) - g->bitmap_top);
        }
    return e;
}

void write_font(FILE* out, FT_Face face, const Cell& cell, const char* style, int baseline) {
    int stride = (cell.width + 7) / 8;
    int bytes = stride * cell.height + 4;
    std::string name = std::string(cell.prefix) + style;
    fprintf(out, "const Glyph%d g_%s[256] = {\n", cell.width, name.c_str());
    for (int c = 0; c < 256; c++) {
        std::vector<unsigned char> block(bytes, 0);
        if (!blank_cell(c) && load(face, c)) {
            FT_GlyphSlot g = face->glyph;
            int advance = static_cast<int>(g->advance.x >> 6);
            int left = (cell.width - advance) / 2 + g->bitmap_left;
            int top = baseline - g->bitmap_top;
            for (int y = 0; y < static_cast<int>(g->bitmap.rows); y++)
                for (int x = 0; x < static_cast<int>(g->bitmap.width); x++) {
                    int cx = left + x, cy = top + y;
                    if (cx < 0 || cy < 0 || cx >= cell.width || cy >= cell.height) continue;
                    if (pixel(g->bitmap, x, y)) block[cy * stride + cx / 8] |= 1 << (cx % 8);
                }
        }
        fprintf(out, "    {{%d, %d}, {", cell.width, cell.height);
        for (int i = 0; i < bytes; i++)
            fprintf(out, "%s%d", i ? "," : "", block[i]);
        fprintf(out, "}}, // 0x%02X\n", c);
    }
    fprintf(out, "};\n");
}

void write_table(FILE* out, const Cell& cell, const char* style) {
    std::string name = std::string(cell.prefix) + style;
    fprintf(out, "const BitmapFont bm_%s = {{\n", name.c_str());
    for (int c = 0; c < 256; c++)
        fprintf(out, "%s&g_%s[%d].head", c % 8 ? ", " : c ? ",\n    " : "    ", name.c_str(), c);
    fprintf(out, "\n}};\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s out.cpp regular bold oblique boldoblique\n", argv[0]);
        return 2;
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return 1;
    // The arguments come in style order: regular, bold, oblique (K), bold
    // oblique (BK).
    FT_Face faces[4];
    for (int f = 0; f < 4; f++)
        if (!(faces[f] = open_face(lib, argv[2 + f]))) return 1;
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* out = fopen(tmp.c_str(), "w");
    if (!out) return 1;
    fprintf(out, "// Made by bm_fontgen from %s and its bold and oblique faces.\n", argv[2]);
    fprintf(out, "#include \"bitmap/bm_font.h\"\n\nnamespace {\n\n");
    for (const Cell& cell : cells)
        fprintf(out, "struct Glyph%d {\n    Bitmap head;\n    unsigned char rows[%d];\n};\n",
                cell.width, (cell.width + 7) / 8 * cell.height + 4);
    int baselines[2];
    for (int i = 0; i < 2; i++) {
        const Cell& cell = cells[i];
        int px = cell.height;
        Extent e;
        for (; px > 4; px--) {
            for (FT_Face f : faces)
                FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(px));
            e = measure(faces, cell);
            if (e.fits && e.above + e.below <= cell.height - 1) break;
        }
        // The top row stays blank: lines of text stacked cell on cell keep
        // apart, and the headline of a sent page begins with the cells' row 1.
        baselines[i] = 1 + e.above + (cell.height - 1 - e.above - e.below) / 2;
        fprintf(out, "// %s: %d x %d cells, %d pixel glyphs, baseline at row %d.\n", cell.prefix,
                cell.width, cell.height, px, baselines[i]);
        for (int s = 0; s < 4; s++)
            write_font(out, faces[s], cell, styles[s], baselines[i]);
    }
    fprintf(out, "\n} // namespace\n\n");
    for (const Cell& cell : cells)
        for (const char* style : styles)
            write_table(out, cell, style);
    if (fclose(out) || rename(tmp.c_str(), argv[1])) return 1;
    return 0;
}
