// The sprite sheet decoded from the program's resources: its size, every
// pixel against the text it is generated from, and the pictures where the
// scroll bars and the size box take them from.
#include "gif/gif_resource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "debug_counter.h"
#include "platform/mem.h"

namespace {

// Written as 0xRRGGBB, the order pixel() returns, not the 0x00BBGGRR of a COLORREF.
const uint32_t black = 0x000000, shadow = 0x808080, face = 0xc0c0c0, white = 0xffffff;

// Reads pixels of a bitmap through a memory device context of its own.
class bitmap_reader {
public:
    // dc_ is declared before old_ and so is initialised first, which the SelectObject call relies
    // on. GDI lets a bitmap be selected into one device context at a time, so two readers of the
    // same sheet must not overlap.
    explicit bitmap_reader(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)), old_(SelectObject(dc_, bitmap)) {}
    ~bitmap_reader()
    {
        // The sheet has to leave the context before anyone deletes it, as DeleteObject fails on a
        // bitmap that is still selected. Readers are locals of the test body, so this has run by
        // the time TearDown deletes the sheet.
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    // 0xRRGGBB
    uint32_t pixel(int x, int y) const
    {
        // A COLORREF keeps red in its low byte: 0x00332211 is returned as 0x112233. Coordinates
        // must lie inside the bitmap, since GetPixel answers CLR_INVALID elsewhere and that would
        // read as white.
        COLORREF colour = GetPixel(dc_, x, y);
        return uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
    }

private:
    HDC dc_;
    HGDIOBJ old_;
};

// The sheet as sprites.txt draws it, 0xRRGGBB per pixel.
std::vector<std::vector<uint32_t>> described_sheet()
{
    // If the file can't be opened, the loop never runs and the result is empty, which the caller
    // checks for before indexing.
    std::ifstream in(std::string(PW_SOURCE_DIR) + "/resources/sprites/sprites.txt");
    // Order matters in the text: a colour has to be defined before a fill or cell uses it, and the
    // size line has to precede both. at() throws on an unknown character, which fails the test.
    std::map<char, uint32_t> palette;
    std::vector<std::vector<uint32_t>> sheet;
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 is a prefix test. In "colour # 808080" the key is character 7 and
        // the six hex digits start at character 9.
        if (line.rfind("colour ", 0) == 0) {
            palette[line[7]] = uint32_t(std::stoul(line.substr(9, 6), nullptr, 16));
        } else if (line.rfind("size ", 0) == 0) {
            sheet.assign(SPRITE_SHEET_HEIGHT, std::vector<uint32_t>(SPRITE_SHEET_WIDTH));
        } else if (line.rfind("fill ", 0) == 0) {
            for (auto &row : sheet)
                row.assign(row.size(), palette.at(line[5]));
        } else if (line.rfind("cell ", 0) == 0) {
            // The position is in pixels, not in cells: after "cell 16 48", column 5 of picture row
            // 2 lands at x 21, y 50.
            int x = 0, y = 0;
            sscanf(line.c_str(), "cell %d %d", &x, &y);
            // Takes the picture's rows from the same stream, so the outer loop resumes after them
            // and never reads them as directives.
            for (int row = 0; row < SPRITE_CELL && std::getline(in, line); row++)
                for (int column = 0; column < SPRITE_CELL; column++)
                    sheet.at(y + row).at(x + column) = palette.at(line.at(column));
        }
    }
    return sheet;
}

// Checks around each test that no handle stays live and that no debug break was reported, so a
// leak fails a test whose own expectations hold.
class SpriteSheetTest : public ::testing::Test {
protected:
    void SetUp() override { handles_before_ = mem_live_handle_count(); }
    void TearDown() override
    {
        // The sheet stays loaded between calls, so it must go before the count or it would show as
        // a leaked handle.
        sprite_sheet_delete();
        EXPECT_EQ(mem_live_handle_count(), handles_before_);
        EXPECT_EQ(breaks_.reports(), 0u);
    }

    uint32_t handles_before_ = 0;
    debug_break_counter breaks_;
};

TEST_F(SpriteSheetTest, LoadsOnceAs64By112)
{
    HBITMAP sheet = sprite_sheet_get();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sprite_sheet_get(), sheet);
    BITMAP info = {};
    ASSERT_NE(GetObjectA(sheet, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 64);
    EXPECT_EQ(info.bmHeight, 112);

    sprite_sheet_delete();
    // Checked before the next load, because GDI may give the new bitmap the same handle value. For
    // that reason the reloaded handle is only compared with null.
    EXPECT_EQ(GetObjectType(sheet), 0u) << "the deleted sheet is still a GDI object";
    HBITMAP again = sprite_sheet_get();
    EXPECT_NE(again, nullptr) << "a deleted sheet is loaded again on the next use";
}

TEST_F(SpriteSheetTest, EveryPixelIsTheDescribedOne)
{
    std::vector<std::vector<uint32_t>> described = described_sheet();
    ASSERT_EQ(described.size(), size_t(SPRITE_SHEET_HEIGHT));
    HBITMAP sheet = sprite_sheet_get();
    ASSERT_NE(sheet, nullptr);
    bitmap_reader reader(sheet);
    int wrong = 0;
    // The count goes up only on a mismatch, through the short-circuit, so the first five are
    // printed while all of them are counted.
    for (int y = 0; y < SPRITE_SHEET_HEIGHT; y++)
        for (int x = 0; x < SPRITE_SHEET_WIDTH; x++)
            if (reader.pixel(x, y) != described[y][x] && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << reader.pixel(x, y)
                              << ", described as " << described[y][x];
    EXPECT_EQ(wrong, 0);
}

// The cells the furniture copies, each recognised by a few of its pixels
// (cell-relative positions).
TEST_F(SpriteSheetTest, CellsHoldTheirPictures)
{
    struct probe {
        const char *picture;
        // cell_x and cell_y are the sheet pixel of the cell's top-left corner, x and y the offset
        // in it: the size box's front square corner is read at (44, 76).
        int cell_x, cell_y, x, y;
        uint32_t rgb;
    };
    const probe probes[] = {
        // Raised arrows: a white arrow with a black outline; pressed: solid black.
        {"left arrow, inside", 0, 16, 8, 8, white},
        {"left arrow, its point", 0, 16, 3, 7, black},
        {"up arrow, inside", 16, 16, 8, 8, white},
        {"up arrow, its point", 16, 16, 7, 3, black},
        {"down arrow, inside", 32, 16, 8, 8, white},
        {"down arrow, its point", 32, 16, 7, 12, black},
        {"right arrow, inside", 48, 16, 8, 8, white},
        {"right arrow, its point", 48, 16, 12, 7, black},
        {"left arrow pressed", 0, 0, 8, 8, black},
        {"up arrow pressed", 16, 0, 8, 8, black},
        {"down arrow pressed", 32, 0, 8, 8, black},
        {"right arrow pressed", 48, 0, 8, 8, black},
        {"raised arrow, light top-left", 16, 16, 1, 1, white},
        {"pressed arrow, sunken top-left", 16, 0, 1, 1, shadow},
        // Tracks: a fine dotted grey between the bar's two border lines.
        {"horizontal track, top border", 0, 48, 5, 0, black},
        {"horizontal track, bottom border", 0, 48, 5, 15, black},
        {"horizontal track, dot", 0, 48, 4, 4, white},
        {"horizontal track, between dots", 0, 48, 5, 4, face},
        {"vertical track, left border", 16, 48, 0, 5, black},
        {"vertical track, right border", 16, 48, 15, 5, black},
        {"vertical track, dot", 16, 48, 4, 4, white},
        {"vertical track, between dots", 16, 48, 4, 5, face},
        // Thumbs: grip lines across the bar, light then dark.
        {"horizontal thumb, grip light", 0, 64, 4, 8, white},
        {"horizontal thumb, grip dark", 0, 64, 5, 8, shadow},
        {"horizontal thumb, between grips", 0, 64, 6, 8, face},
        {"vertical thumb, grip light", 16, 64, 8, 4, white},
        {"vertical thumb, grip dark", 16, 64, 8, 5, shadow},
        {"vertical thumb, between grips", 16, 64, 8, 6, face},
        // Size box: border lines on the window side, two overlapping squares.
        {"size box, left border", 32, 64, 0, 8, black},
        {"size box, top border", 32, 64, 8, 0, black},
        {"size box, back square corner", 32, 64, 3, 3, black},
        {"size box, back square inside", 32, 64, 4, 4, white},
        {"size box, front square over the back one", 32, 64, 7, 7, white},
        {"size box, front square corner", 32, 64, 12, 12, black},
        {"size box, face beside the squares", 32, 64, 11, 4, face},
    };
    HBITMAP sheet = sprite_sheet_get();
    ASSERT_NE(sheet, nullptr);
    bitmap_reader reader(sheet);
    for (const probe &p : probes)
        EXPECT_EQ(reader.pixel(p.cell_x + p.x, p.cell_y + p.y), p.rgb) << p.picture;
}

// Covers an id expected to be absent and one that exists under another resource type. TearDown
// also requires these failed loads to leave no handle and report no debug break.
TEST_F(SpriteSheetTest, MissingResourceGivesNoBitmap)
{
    EXPECT_EQ(resource_gif_load(999), nullptr);
    EXPECT_EQ(resource_gif_load(1), nullptr) << "icon 1 is no GIF resource";
}

}  // namespace
