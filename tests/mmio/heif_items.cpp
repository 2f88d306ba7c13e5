/*
 * Takes the coded picture of a HEIF file's primary item out of its boxes, and builds new files
 * around such pictures, as a single item or as a grid, turned or mirrored if asked. Reading walks
 * offsets into the file's bytes; writing appends to a buffer and fills in a box's size once its
 * content is there. Property boxes pass from PrimaryItem to ComposeHeif byte for byte, except the
 * size property, which is reduced to two numbers and written anew. That lets a composed file claim
 * a size its picture does not have.
 */
#include "heif_items.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace mmio_test {
namespace {

// Reads a big-endian number of up to 8 bytes: 00 00 01 2C gives 300. A number cut off by the end
// of the buffer throws instead of coming back short.
uint64_t Big(const std::vector<uint8_t>& b, size_t at, unsigned bytes) {
  if (at + bytes > b.size()) throw std::out_of_range("box field past the end");
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = v << 8 | b[at + i];
  return v;
}

// Offsets count from the start of the whole file, not from the parent box, so boxes at any depth
// are read from the same buffer.
struct Box {
  std::string type;
  size_t body = 0;  // first byte after the header
  size_t end = 0;
};

// The boxes between from and to.
std::vector<Box> Children(const std::vector<uint8_t>& b, size_t from, size_t to) {
  std::vector<Box> boxes;
  while (from + 8 <= to) {
    uint64_t size = Big(b, from, 4);
    size_t header = 8;
    // Size 1 means that a 64-bit size follows the type, making the header 16 bytes; size 0 means
    // that the box runs to the end of its parent.
    if (size == 1) {
      size = Big(b, from + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = to - from;
    }
    // Without a usable size the next box cannot be located, so the walk ends here and keeps the
    // boxes found so far.
    if (size < header || from + size > to) break;
    boxes.push_back({std::string(reinterpret_cast<const char*>(&b[from + 4]), 4), from + header, from + size});
    from += size;
  }
  return boxes;
}

// The result points into `boxes`, so the list must outlive it; of several boxes of one type the
// first is taken.
const Box* Find(const std::vector<Box>& boxes, const std::string& type) {
  for (const Box& box : boxes)
    if (box.type == type) return &box;
  return nullptr;
}

class Writer {
 public:
  // Keeps the low 8 bits. The wider writers rely on it and pass values unmasked: U16(0x1234)
  // writes 0x12, then 0x34.
  void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v);
  }
  void Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
  void Bytes(const std::vector<uint8_t>& v) { bytes.insert(bytes.end(), v.begin(), v.end()); }
  // A box around what `body` writes; full boxes start with version and flags.
  template <class Body>
  void Box(const std::string& type, Body body) {
    // An index, not a pointer, since body() may make the buffer grow and move. The size patched in
    // below counts its own 8-byte header: a box with one byte of content gets 9.
    size_t start = bytes.size();
    U32(0);
    Text(type);
    body();
    uint32_t size = static_cast<uint32_t>(bytes.size() - start);
    for (int i = 0; i < 4; ++i) bytes[start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  }
  template <class Body>
  void FullBox(const std::string& type, uint32_t versionAndFlags, Body body) {
    Box(type, [&] {
      U32(versionAndFlags);
      body();
    });
  }
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Ispe(uint32_t width, uint32_t height) {
  Writer w;
  w.FullBox("ispe", 0, [&] {
    w.U32(width);
    w.U32(height);
  });
  return w.bytes;
}

}  // namespace

// An empty type in the result means that no picture was found. The type is set last, so an early
// return leaves it empty even if data was already collected.
CodedItem PrimaryItem(const std::vector<uint8_t>& b) {
  CodedItem item;
  const auto top = Children(b, 0, b.size());
  const Box* meta = Find(top, "meta");
  if (!meta) return item;
  // The meta box is a full box: its children begin after 4 bytes of version and flags.
  const auto metaBoxes = Children(b, meta->body + 4, meta->end);
  const Box* pitm = Find(metaBoxes, "pitm");
  const Box* iinf = Find(metaBoxes, "iinf");
  const Box* iloc = Find(metaBoxes, "iloc");
  const Box* iprp = Find(metaBoxes, "iprp");
  if (!pitm || !iinf || !iloc || !iprp) return item;
  uint32_t primary = static_cast<uint32_t>(b[pitm->body] == 0 ? Big(b, pitm->body + 4, 2) : Big(b, pitm->body + 4, 4));

  std::map<uint32_t, std::string> types;
  // The entry count is stepped over, not used; only its width, which depends on the version,
  // matters.
  size_t entries = iinf->body + 4 + (b[iinf->body] == 0 ? 2 : 4);
  for (const Box& infe : Children(b, entries, iinf->end)) {
    unsigned version = b[infe.body];
    size_t at = infe.body + 4;
    uint32_t id = static_cast<uint32_t>(version == 3 ? Big(b, at, 4) : Big(b, at, 2));
    // Past the id and the 2-byte protection index stands the four-character item type.
    at += (version == 3 ? 4 : 2) + 2;
    types[id].assign(reinterpret_cast<const char*>(&b[at]), 4);
  }
  // heif-enc writes its picture as the one tile of a grid: take the tile.
  const Box* iref = Find(metaBoxes, "iref");
  // In version 0 ids have 16 bits: the grid's id, the tile count, then the tile ids, the first at
  // offset 4. From here `primary` names that tile, so the type, data and properties below are the
  // tile's.
  if (types[primary] == "grid" && iref && b[iref->body] == 0) {
    for (const Box& ref : Children(b, iref->body + 4, iref->end))
      if (ref.type == "dimg" && Big(b, ref.body, 2) == primary && Big(b, ref.body + 2, 2) > 0) {
        primary = static_cast<uint32_t>(Big(b, ref.body + 4, 2));
        break;
      }
  }
  const std::string type = types[primary];

  // Locations: construction method 0 (file offsets) only, which the
  // encoders write.
  {
    size_t at = iloc->body;
    unsigned version = b[at];
    at += 4;
    // Each half byte is a field width in bytes: 0x44 means 4-byte offsets and 4-byte lengths. A
    // width of 0 means that the field is absent and counts as 0.
    unsigned offsetSize = b[at] >> 4, lengthSize = b[at] & 15, baseSize = b[at + 1] >> 4,
             indexSize = version >= 1 ? b[at + 1] & 15 : 0;
    at += 2;
    uint32_t count = static_cast<uint32_t>(version < 2 ? Big(b, at, 2) : Big(b, at, 4));
    at += version < 2 ? 2 : 4;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t id = static_cast<uint32_t>(version < 2 ? Big(b, at, 2) : Big(b, at, 4));
      at += version < 2 ? 2 : 4;
      if (version >= 1) at += 2;
      at += 2;  // data reference
      uint64_t base = baseSize ? Big(b, at, baseSize) : 0;
      at += baseSize;
      uint32_t extents = static_cast<uint32_t>(Big(b, at, 2));
      at += 2;
      for (uint32_t e = 0; e < extents; ++e) {
        at += indexSize;
        uint64_t offset = offsetSize ? Big(b, at, offsetSize) : 0;
        at += offsetSize;
        uint64_t length = lengthSize ? Big(b, at, lengthSize) : 0;
        at += lengthSize;
        if (id == primary) {
          // Extents are joined in the order listed; one that reaches past the file discards what
          // was gathered.
          if (base + offset + length > b.size()) return CodedItem{};
          item.data.insert(item.data.end(), b.begin() + static_cast<long>(base + offset),
                           b.begin() + static_cast<long>(base + offset + length));
        }
      }
    }
  }

  const auto props = Children(b, iprp->body, iprp->end);
  const Box* ipco = Find(props, "ipco");
  const Box* ipma = Find(props, "ipma");
  if (!ipco || !ipma) return item;
  const auto properties = Children(b, ipco->body, ipco->end);
  size_t at = ipma->body;
  unsigned version = b[at];
  // The lowest flag bit selects 15-bit property indices over 7-bit ones. The top bit of either
  // form marks the property as essential and is masked off below: 0x83 is property 3.
  bool wide = b[at + 3] & 1;
  at += 4;
  uint32_t count = static_cast<uint32_t>(Big(b, at, 4));
  at += 4;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = static_cast<uint32_t>(version < 1 ? Big(b, at, 2) : Big(b, at, 4));
    at += version < 1 ? 2 : 4;
    unsigned associations = b[at++];
    for (unsigned a = 0; a < associations; ++a) {
      uint32_t index = static_cast<uint32_t>(wide ? Big(b, at, 2) & 0x7FFF : b[at] & 0x7F);
      at += wide ? 2 : 1;
      // Indices are 1-based, and 0 stands for no property.
      if (id != primary || index == 0 || index > properties.size()) continue;
      const Box& p = properties[index - 1];
      // Steps back over the size and type, so that the property is kept as a whole box, ready to
      // be written again.
      size_t start = p.body - 8;
      if (p.type == "ispe") {
        item.width = static_cast<uint32_t>(Big(b, p.body + 4, 4));
        item.height = static_cast<uint32_t>(Big(b, p.body + 8, 4));
      } else {
        item.properties.emplace_back(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(p.end));
      }
    }
  }
  item.type = type;
  return item;
}

// Tiles are items 1 to n and a grid is item n + 1, so `primary` is also the number of items. At
// least one tile and a non-zero column count are required.
std::vector<uint8_t> ComposeHeif(const Composition& c) {
  const bool grid = c.grid || c.tiles.size() > 1;
  const uint32_t count = static_cast<uint32_t>(c.tiles.size());
  const uint32_t primary = grid ? count + 1 : 1;
  const CodedItem& first = c.tiles.front();
  // Rounds up: 7 tiles in 3 columns take (7 + 2) / 3 = 3 rows.
  const uint32_t rows = (count + c.columns - 1) / c.columns;
  const uint32_t width = c.width ? c.width : grid ? first.width * c.columns : first.width;
  const uint32_t height = c.height ? c.height : grid ? first.height * rows : first.height;

  std::vector<uint8_t> gridData;
  if (grid) {
    Writer g;
    g.U8(0);
    g.U8(0);  // 16-bit output sizes
    // Rows and columns are stored less one: 2 rows of 3 columns are written as 1 and 2.
    g.U8(rows - 1);
    g.U8(c.columns - 1);
    g.U16(width);
    g.U16(height);
    gridData = g.bytes;
  }

  // Properties in one list; each item names its own by 1-based index.
  std::vector<std::vector<uint8_t>> properties;
  std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> associations;
  // The size after the push is the new property's 1-based index.
  auto add = [&](uint32_t id, const std::vector<uint8_t>& p, bool essential) {
    properties.push_back(p);
    associations[id].push_back({static_cast<uint32_t>(properties.size()), essential});
  };
  for (uint32_t i = 0; i < count; ++i) {
    for (const auto& p : c.tiles[i].properties) add(i + 1, p, true);
    // In a grid each tile states its own coded size; a lone picture states the requested output
    // size.
    add(i + 1, grid ? Ispe(c.tiles[i].width, c.tiles[i].height) : Ispe(width, height), false);
  }
  if (grid) {
    // The colour of the output is that of its tiles.
    for (const auto& p : first.properties)
      if (std::memcmp(p.data() + 4, "colr", 4) == 0 || std::memcmp(p.data() + 4, "pixi", 4) == 0) add(primary, p, false);
    add(primary, Ispe(width, height), false);
  }
  // Transformations apply in the order of association, so the rotation has to be added before the
  // mirror.
  if (c.quarterTurns) {
    Writer w;
    w.Box("irot", [&] { w.U8(c.quarterTurns & 3); });
    add(primary, w.bytes, true);
  }
  if (c.mirror >= 0) {
    Writer w;
    w.Box("imir", [&] { w.U8(static_cast<uint32_t>(c.mirror)); });
    add(primary, w.bytes, true);
  }

  // Built twice, with `mdatBody` as the file offset of the first tile's data. Offsets take 4 bytes
  // whatever their value, so both builds have the same length.
  auto meta = [&](uint32_t mdatBody) {
    Writer w;
    w.FullBox("meta", 0, [&] {
      w.FullBox("hdlr", 0, [&] {
        w.U32(0);
        w.Text("pict");
        for (int i = 0; i < 3; ++i) w.U32(0);
        w.U8(0);
      });
      w.FullBox("pitm", 0, [&] { w.U16(primary); });
      w.FullBox("iloc", 0, [&] {
        w.U8(0x44);  // 4-byte offsets and lengths
        w.U8(0x00);
        w.U16(primary);
        // Runs through the data in the order the mdat box is written below: tiles first, then the
        // grid's description. Changing one order means changing the other.
        uint32_t offset = mdatBody;
        for (uint32_t i = 0; i < count; ++i) {
          w.U16(i + 1);
          w.U16(0);
          w.U16(1);
          w.U32(offset);
          w.U32(static_cast<uint32_t>(c.tiles[i].data.size()));
          offset += static_cast<uint32_t>(c.tiles[i].data.size());
        }
        if (grid) {
          w.U16(primary);
          w.U16(0);
          w.U16(1);
          w.U32(offset);
          w.U32(static_cast<uint32_t>(gridData.size()));
        }
      });
      w.FullBox("iinf", 0, [&] {
        w.U16(primary);
        for (uint32_t id = 1; id <= primary; ++id) {
          bool tile = id <= count;
          // Version 2 in the top byte; flag 1 hides a grid's tiles, so that they are not taken for
          // pictures of their own.
          w.FullBox("infe", 2u << 24 | (grid && tile ? 1 : 0), [&] {
            w.U16(id);
            w.U16(0);
            w.Text(tile ? c.tiles[id - 1].type : "grid");
            w.U8(0);
          });
        }
      });
      if (grid)
        w.FullBox("iref", 0, [&] {
          // The order of the ids places the tiles, row by row from the top left.
          w.Box("dimg", [&] {
            w.U16(primary);
            w.U16(count);
            for (uint32_t i = 1; i <= count; ++i) w.U16(i);
          });
        });
      w.Box("iprp", [&] {
        w.Box("ipco", [&] {
          for (const auto& p : properties) w.Bytes(p);
        });
        // With flags 0 an index has 7 bits beside the essential bit, so the file can hold at most
        // 127 properties.
        w.FullBox("ipma", 0, [&] {
          w.U32(static_cast<uint32_t>(associations.size()));
          for (const auto& [id, list] : associations) {
            w.U16(id);
            w.U8(static_cast<uint32_t>(list.size()));
            for (auto [index, essential] : list) w.U8((essential ? 0x80 : 0) | index);
          }
        });
      });
    });
    return w.bytes;
  };

  Writer ftyp;
  ftyp.Box("ftyp", [&] {
    ftyp.Text(c.brand);
    ftyp.U32(0);
    ftyp.Text("mif1");
    ftyp.Text(c.brand);
    ftyp.Text("miaf");
  });
  // The first build only measures. Tile data then begins after ftyp, meta and the 8-byte mdat
  // header.
  const size_t metaSize = meta(0).size();
  Writer file;
  file.Bytes(ftyp.bytes);
  file.Bytes(meta(static_cast<uint32_t>(ftyp.bytes.size() + metaSize + 8)));
  file.Box("mdat", [&] {
    for (const auto& tile : c.tiles) file.Bytes(tile.data);
    file.Bytes(gridData);
  });
  return file.bytes;
}

}  // namespace mmio_test
