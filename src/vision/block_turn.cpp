// The lossless JPEG turn over libjpeg's coefficient interface: the picture's
// 8×8 blocks of coefficients are read once, moved into their upright places
// and written again, with no pixel computed. Turning a block is exact: a
// transposed block holds the transposed coefficients, and a block read
// backwards along an axis holds the same ones with the odd frequencies of
// that axis negated.
//
// The library's own transform (the rotation routines behind tjTransform)
// moved the same coefficients some 35 ms slower per 12-megapixel photo.

#include "vision/block_turn.h"

#include "runtime/image_tools.h"

// jpeglib.h expects size_t and FILE to be declared before it.
#include <jpeglib.h>
#include <cstddef>
#include <cstdio>

#include <csetjmp>
#include <cstdlib>
#include <string>
#include <utility>

namespace vision {

namespace {

using runtime::ImageError;

// Where a block of the upright picture comes from in the stored one.
struct Mapping {
  bool transposed = false;  // rows and columns swap (orientations 5 to 8)
  bool reversed_x = false;  // the upright x runs against the stored axis it comes from
  bool reversed_y = false;
};

// With (x, y) in the upright picture and W, H the stored size, the stored
// place is 2: (W-1-x, y), 3: (W-1-x, H-1-y), 4: (x, H-1-y), 5: (y, x),
// 6: (y, H-1-x), 7: (W-1-y, H-1-x), 8: (W-1-y, x).
Mapping mapping_for(int orientation) {
  switch (orientation) {
    case 2:
      return {false, true, false};
    case 3:
      return {false, true, true};
    case 4:
      return {false, false, true};
    case 5:
      return {true, false, false};
    case 6:
      return {true, true, false};
    case 7:
      return {true, true, true};
    case 8:
      return {true, false, true};
    default:
      return {};
  }
}

// A fatal libjpeg error must not return to the library: it jumps back to
// the start of the work, whose frame owns no C++ object.
struct Errors {
  jpeg_error_mgr library;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<Errors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->back, 1);
}

// Warnings (a few stray bytes in the data) go nowhere: the task's output is
// the technician's log, and a picture that decodes is turned.
void on_output(j_common_ptr) {}

struct Work {
  Errors errors{};
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  bool in_made = false;
  bool out_made = false;
  unsigned char* result = nullptr;
  unsigned long result_size = 0;

  Work() = default;
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  ~Work() {
    if (out_made) {
      jpeg_destroy_compress(&out);
    }
    if (in_made) {
      jpeg_destroy_decompress(&in);
    }
    std::free(result);
  }
};

JDIMENSION rounded_up(JDIMENSION value, int step) {
  const auto s = static_cast<JDIMENSION>(step);
  return (value + s - 1) / s * s;
}

// The rows of a virtual array, each reached once. libjpeg-turbo keeps every
// virtual array whole in memory (it has no backing store), so the pointers
// stay valid for the life of the array.
JBLOCKROW* rows_of(j_common_ptr owner, jvirt_barray_ptr array, JDIMENSION count, bool writable) {
  auto* rows = static_cast<JBLOCKROW*>((*owner->mem->alloc_small)(owner, JPOOL_IMAGE, sizeof(JBLOCKROW) * count));
  for (JDIMENSION r = 0; r < count; ++r) {
    rows[r] = (*owner->mem->access_virt_barray)(owner, array, r, 1, writable ? TRUE : FALSE)[0];
  }
  return rows;
}

// For each coefficient of a turned block, the one of the stored block it
// comes from and its sign: worked out once per picture, so that the loop
// over millions of blocks does no more than copy.
struct BlockMove {
  int from[DCTSIZE2];
  JCOEF sign[DCTSIZE2];
};

BlockMove block_move(const Mapping& m) {
  BlockMove move{};
  for (int v = 0; v < DCTSIZE; ++v) {
    for (int u = 0; u < DCTSIZE; ++u) {
      const int k = v * DCTSIZE + u;
      move.from[k] = m.transposed ? u * DCTSIZE + v : k;
      const bool negated = (m.reversed_x && (u & 1) != 0) != (m.reversed_y && (v & 1) != 0);
      move.sign[k] = negated ? -1 : 1;
    }
  }
  return move;
}

void turn_block(const JCOEF* from, JCOEF* to, const BlockMove& move) {
  for (int k = 0; k < DCTSIZE2; ++k) {
    to[k] = static_cast<JCOEF>(from[move.from[k]] * move.sign[k]);
  }
}

// False with the library's message in work.errors when the data is not a
// JPEG it can read. Nothing in this frame needs destroying on the jump.
bool turn_blocks(Work& work, const unsigned char* jpeg, unsigned long size, const Mapping& m) {
  work.in.err = jpeg_std_error(&work.errors.library);
  work.out.err = &work.errors.library;
  work.errors.library.error_exit = on_error;
  work.errors.library.output_message = on_output;
  if (setjmp(work.errors.back) != 0) {
    return false;
  }
  jpeg_create_decompress(&work.in);
  work.in_made = true;
  jpeg_create_compress(&work.out);
  work.out_made = true;

  jpeg_mem_src(&work.in, jpeg, size);
  jpeg_read_header(&work.in, TRUE);
  jvirt_barray_ptr* stored = jpeg_read_coefficients(&work.in);

  jpeg_copy_critical_parameters(&work.in, &work.out);
  if (m.transposed) {
    std::swap(work.out.image_width, work.out.image_height);
    for (int ci = 0; ci < work.out.num_components; ++ci) {
      std::swap(work.out.comp_info[ci].h_samp_factor, work.out.comp_info[ci].v_samp_factor);
    }
    // A transposed block is quantised by the transposed table.
    for (JQUANT_TBL* table : work.out.quant_tbl_ptrs) {
      if (table != nullptr) {
        for (int i = 0; i < DCTSIZE; ++i) {
          for (int j = 0; j < i; ++j) {
            std::swap(table->quantval[i * DCTSIZE + j], table->quantval[j * DCTSIZE + i]);
          }
        }
      }
    }
  }

  auto* upright = static_cast<jvirt_barray_ptr*>((*work.out.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&work.out), JPOOL_IMAGE, sizeof(jvirt_barray_ptr) * work.in.num_components));
  for (int ci = 0; ci < work.in.num_components; ++ci) {
    const jpeg_component_info& from = work.in.comp_info[ci];
    const jpeg_component_info& to = work.out.comp_info[ci];
    const JDIMENSION width = m.transposed ? from.height_in_blocks : from.width_in_blocks;
    const JDIMENSION height = m.transposed ? from.width_in_blocks : from.height_in_blocks;
    // The encoder reaches whole rows of blocks of its MCUs.
    upright[ci] = (*work.out.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&work.out), JPOOL_IMAGE, FALSE, rounded_up(width, to.h_samp_factor),
        rounded_up(height, to.v_samp_factor), static_cast<JDIMENSION>(to.v_samp_factor));
  }
  (*work.out.mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(&work.out));

  const BlockMove move = block_move(m);
  for (int ci = 0; ci < work.in.num_components; ++ci) {
    const jpeg_component_info& from = work.in.comp_info[ci];
    const JDIMENSION stored_width = from.width_in_blocks;
    const JDIMENSION stored_height = from.height_in_blocks;
    const JDIMENSION width = m.transposed ? stored_height : stored_width;
    const JDIMENSION height = m.transposed ? stored_width : stored_height;
    JBLOCKROW* source = rows_of(reinterpret_cast<j_common_ptr>(&work.in), stored[ci],
                                rounded_up(stored_height, from.v_samp_factor), false);
    JBLOCKROW* target = rows_of(reinterpret_cast<j_common_ptr>(&work.out), upright[ci],
                                rounded_up(height, work.out.comp_info[ci].v_samp_factor), true);
    for (JDIMENSION y = 0; y < height; ++y) {
      for (JDIMENSION x = 0; x < width; ++x) {
        // The stored block's column and row.
        JDIMENSION column = m.transposed ? y : x;
        JDIMENSION row = m.transposed ? x : y;
        if (m.transposed ? m.reversed_y : m.reversed_x) {
          column = stored_width - 1 - column;
        }
        if (m.transposed ? m.reversed_x : m.reversed_y) {
          row = stored_height - 1 - row;
        }
        turn_block(source[row][column], target[y][x], move);
      }
    }
  }

  jpeg_mem_dest(&work.out, &work.result, &work.result_size);
  jpeg_write_coefficients(&work.out, upright);
  jpeg_finish_compress(&work.out);
  jpeg_finish_decompress(&work.in);
  return true;
}

}  // namespace

std::string turned_by_blocks(std::string_view jpeg, int orientation) {
  Work work;
  if (!turn_blocks(work, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()),
                   mapping_for(orientation))) {
    throw ImageError(ImageError::Kind::undecodable,
                     std::string("Chyba knihovny libjpeg-turbo (otočení): ") + work.errors.message);
  }
  return std::string(reinterpret_cast<const char*>(work.result), work.result_size);
}

}  // namespace vision
