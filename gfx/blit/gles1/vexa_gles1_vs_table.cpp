// The precompiled pieces of the OpenGL ES 1.1 vertex stage and the table
// that selects them. Each piece's code is compiled at build time from its
// GLSL ES source (gfx/blit/gles1/vs_sources) by gles1_vs_code_tool; the
// attribute bits and the least register count of each piece are fixed here.

#include "gfx/blit/gles1/vexa_gles1_vs.h"
#include "gfx/blit/gles1/vexa_gles1_vs_code.h"

// A piece without code (an empty piece, or one whose source the compiler
// refused) has no registers either. The code's own register count is kept
// when it is the higher.
#define GLES1P_PIECE(id, attributes, least)                                                                            \
    {                                                                                                                  \
        (id), gles1p_vs_codes[(id)-1].size, (attributes),                                                              \
            gles1p_vs_codes[(id)-1].size == 0             ? 0u                                                         \
            : gles1p_vs_codes[(id)-1].registers > (least) ? gles1p_vs_codes[(id)-1].registers                          \
                                                          : (least),                                                   \
            gles1p_vs_codes[(id)-1].code                                                                               \
    }

// identifier, attribute bits, least register count
const gles1_vs_piece gles1_vs_pieces[GLES1_VS_PIECE_COUNT] = {
    GLES1P_PIECE(1, 0x4, 32),      GLES1P_PIECE(2, 0x4, 32),      GLES1P_PIECE(3, 0x5, 32),
    GLES1P_PIECE(4, 0x5, 32),      GLES1P_PIECE(5, 0x34, 64),     GLES1P_PIECE(6, 0x35, 64),
    GLES1P_PIECE(7, 0x35, 64),     GLES1P_PIECE(8, 0x8, 32),      GLES1P_PIECE(9, 0x0, 32),
    GLES1P_PIECE(10, 0x8, 32),     GLES1P_PIECE(11, 0x0, 32),     GLES1P_PIECE(12, 0x8, 32),
    GLES1P_PIECE(13, 0x0, 32),     GLES1P_PIECE(14, 0x8, 32),     GLES1P_PIECE(15, 0x0, 32),
    GLES1P_PIECE(16, 0x8, 32),     GLES1P_PIECE(17, 0x0, 32),     GLES1P_PIECE(18, 0x8, 32),
    GLES1P_PIECE(19, 0x0, 32),     GLES1P_PIECE(20, 0x0, 32),     GLES1P_PIECE(21, 0x8, 32),
    GLES1P_PIECE(22, 0x0, 32),     GLES1P_PIECE(23, 0x8, 32),     GLES1P_PIECE(24, 0x0, 0),
    GLES1P_PIECE(25, 0x2, 32),     GLES1P_PIECE(26, 0x0, 32),     GLES1P_PIECE(27, 0x0, 0),
    GLES1P_PIECE(28, 0x0, 32),     GLES1P_PIECE(29, 0x0, 0),      GLES1P_PIECE(30, 0x0, 32),
    GLES1P_PIECE(31, 0x0, 32),     GLES1P_PIECE(32, 0x0, 32),     GLES1P_PIECE(33, 0x0, 32),
    GLES1P_PIECE(34, 0x0, 32),     GLES1P_PIECE(35, 0x0, 32),     GLES1P_PIECE(36, 0x0, 32),
    GLES1P_PIECE(37, 0x0, 32),     GLES1P_PIECE(38, 0x0, 32),     GLES1P_PIECE(39, 0x0, 32),
    GLES1P_PIECE(40, 0x0, 32),     GLES1P_PIECE(41, 0x0, 32),     GLES1P_PIECE(42, 0x0, 32),
    GLES1P_PIECE(43, 0x0, 32),     GLES1P_PIECE(44, 0x0, 32),     GLES1P_PIECE(45, 0x0, 32),
    GLES1P_PIECE(46, 0x0, 32),     GLES1P_PIECE(47, 0x0, 32),     GLES1P_PIECE(48, 0x0, 32),
    GLES1P_PIECE(49, 0x0, 32),     GLES1P_PIECE(50, 0x0, 32),     GLES1P_PIECE(51, 0x0, 32),
    GLES1P_PIECE(52, 0x0, 32),     GLES1P_PIECE(53, 0x0, 32),     GLES1P_PIECE(54, 0x0, 32),
    GLES1P_PIECE(55, 0x0, 32),     GLES1P_PIECE(56, 0x0, 32),     GLES1P_PIECE(57, 0x0, 32),
    GLES1P_PIECE(58, 0x0, 32),     GLES1P_PIECE(59, 0x0, 32),     GLES1P_PIECE(60, 0x0, 32),
    GLES1P_PIECE(61, 0x0, 32),     GLES1P_PIECE(62, 0x0, 32),     GLES1P_PIECE(63, 0x0, 32),
    GLES1P_PIECE(64, 0x0, 32),     GLES1P_PIECE(65, 0x0, 32),     GLES1P_PIECE(66, 0x0, 32),
    GLES1P_PIECE(67, 0x0, 32),     GLES1P_PIECE(68, 0x0, 32),     GLES1P_PIECE(69, 0x0, 32),
    GLES1P_PIECE(70, 0x0, 32),     GLES1P_PIECE(71, 0x0, 32),     GLES1P_PIECE(72, 0x0, 32),
    GLES1P_PIECE(73, 0x0, 32),     GLES1P_PIECE(74, 0x0, 32),     GLES1P_PIECE(75, 0x0, 32),
    GLES1P_PIECE(76, 0x0, 32),     GLES1P_PIECE(77, 0x0, 32),     GLES1P_PIECE(78, 0x0, 32),
    GLES1P_PIECE(79, 0x0, 32),     GLES1P_PIECE(80, 0x0, 32),     GLES1P_PIECE(81, 0x0, 32),
    GLES1P_PIECE(82, 0x0, 32),     GLES1P_PIECE(83, 0x0, 32),     GLES1P_PIECE(84, 0x0, 32),
    GLES1P_PIECE(85, 0x0, 32),     GLES1P_PIECE(86, 0x0, 32),     GLES1P_PIECE(87, 0x0, 32),
    GLES1P_PIECE(88, 0x0, 32),     GLES1P_PIECE(89, 0x0, 32),     GLES1P_PIECE(90, 0x0, 32),
    GLES1P_PIECE(91, 0x0, 32),     GLES1P_PIECE(92, 0x0, 32),     GLES1P_PIECE(93, 0x0, 32),
    GLES1P_PIECE(94, 0x0, 32),     GLES1P_PIECE(95, 0x0, 32),     GLES1P_PIECE(96, 0x0, 32),
    GLES1P_PIECE(97, 0x0, 32),     GLES1P_PIECE(98, 0x0, 32),     GLES1P_PIECE(99, 0x0, 32),
    GLES1P_PIECE(100, 0x0, 32),    GLES1P_PIECE(101, 0x0, 32),    GLES1P_PIECE(102, 0x0, 32),
    GLES1P_PIECE(103, 0x0, 32),    GLES1P_PIECE(104, 0x0, 32),    GLES1P_PIECE(105, 0x0, 32),
    GLES1P_PIECE(106, 0x0, 32),    GLES1P_PIECE(107, 0x0, 32),    GLES1P_PIECE(108, 0x0, 32),
    GLES1P_PIECE(109, 0x0, 32),    GLES1P_PIECE(110, 0x0, 32),    GLES1P_PIECE(111, 0x0, 32),
    GLES1P_PIECE(112, 0x0, 32),    GLES1P_PIECE(113, 0x0, 32),    GLES1P_PIECE(114, 0x0, 32),
    GLES1P_PIECE(115, 0x0, 32),    GLES1P_PIECE(116, 0x0, 32),    GLES1P_PIECE(117, 0x0, 32),
    GLES1P_PIECE(118, 0x0, 32),    GLES1P_PIECE(119, 0x0, 32),    GLES1P_PIECE(120, 0x0, 32),
    GLES1P_PIECE(121, 0x0, 32),    GLES1P_PIECE(122, 0x0, 32),    GLES1P_PIECE(123, 0x0, 32),
    GLES1P_PIECE(124, 0x0, 32),    GLES1P_PIECE(125, 0x0, 32),    GLES1P_PIECE(126, 0x0, 32),
    GLES1P_PIECE(127, 0x0, 32),    GLES1P_PIECE(128, 0x0, 32),    GLES1P_PIECE(129, 0x0, 32),
    GLES1P_PIECE(130, 0x0, 32),    GLES1P_PIECE(131, 0x0, 32),    GLES1P_PIECE(132, 0x0, 32),
    GLES1P_PIECE(133, 0x0, 32),    GLES1P_PIECE(134, 0x0, 32),    GLES1P_PIECE(135, 0x0, 32),
    GLES1P_PIECE(136, 0x0, 32),    GLES1P_PIECE(137, 0x0, 32),    GLES1P_PIECE(138, 0x0, 32),
    GLES1P_PIECE(139, 0x0, 32),    GLES1P_PIECE(140, 0x0, 32),    GLES1P_PIECE(141, 0x0, 32),
    GLES1P_PIECE(142, 0x0, 32),    GLES1P_PIECE(143, 0x0, 32),    GLES1P_PIECE(144, 0x0, 32),
    GLES1P_PIECE(145, 0x0, 32),    GLES1P_PIECE(146, 0x0, 32),    GLES1P_PIECE(147, 0x0, 32),
    GLES1P_PIECE(148, 0x0, 32),    GLES1P_PIECE(149, 0x0, 32),    GLES1P_PIECE(150, 0x0, 32),
    GLES1P_PIECE(151, 0x0, 32),    GLES1P_PIECE(152, 0x0, 32),    GLES1P_PIECE(153, 0x0, 32),
    GLES1P_PIECE(154, 0x0, 32),    GLES1P_PIECE(155, 0x0, 32),    GLES1P_PIECE(156, 0x0, 32),
    GLES1P_PIECE(157, 0x0, 32),    GLES1P_PIECE(158, 0x0, 32),    GLES1P_PIECE(159, 0x40, 32),
    GLES1P_PIECE(160, 0x40, 32),   GLES1P_PIECE(161, 0x40, 32),   GLES1P_PIECE(162, 0x40, 32),
    GLES1P_PIECE(163, 0x40, 32),   GLES1P_PIECE(164, 0x40, 32),   GLES1P_PIECE(165, 0x40, 32),
    GLES1P_PIECE(166, 0x40, 32),   GLES1P_PIECE(167, 0x80, 32),   GLES1P_PIECE(168, 0x80, 32),
    GLES1P_PIECE(169, 0x80, 32),   GLES1P_PIECE(170, 0x80, 32),   GLES1P_PIECE(171, 0x80, 32),
    GLES1P_PIECE(172, 0x80, 32),   GLES1P_PIECE(173, 0x80, 32),   GLES1P_PIECE(174, 0x80, 32),
    GLES1P_PIECE(175, 0x100, 32),  GLES1P_PIECE(176, 0x100, 32),  GLES1P_PIECE(177, 0x100, 32),
    GLES1P_PIECE(178, 0x100, 32),  GLES1P_PIECE(179, 0x100, 32),  GLES1P_PIECE(180, 0x100, 32),
    GLES1P_PIECE(181, 0x100, 32),  GLES1P_PIECE(182, 0x100, 32),  GLES1P_PIECE(183, 0x200, 32),
    GLES1P_PIECE(184, 0x200, 32),  GLES1P_PIECE(185, 0x200, 32),  GLES1P_PIECE(186, 0x200, 32),
    GLES1P_PIECE(187, 0x200, 32),  GLES1P_PIECE(188, 0x200, 32),  GLES1P_PIECE(189, 0x200, 32),
    GLES1P_PIECE(190, 0x200, 32),  GLES1P_PIECE(191, 0x400, 32),  GLES1P_PIECE(192, 0x400, 32),
    GLES1P_PIECE(193, 0x400, 32),  GLES1P_PIECE(194, 0x400, 32),  GLES1P_PIECE(195, 0x400, 32),
    GLES1P_PIECE(196, 0x400, 32),  GLES1P_PIECE(197, 0x400, 32),  GLES1P_PIECE(198, 0x400, 32),
    GLES1P_PIECE(199, 0x800, 32),  GLES1P_PIECE(200, 0x800, 32),  GLES1P_PIECE(201, 0x800, 32),
    GLES1P_PIECE(202, 0x800, 32),  GLES1P_PIECE(203, 0x800, 32),  GLES1P_PIECE(204, 0x800, 32),
    GLES1P_PIECE(205, 0x800, 32),  GLES1P_PIECE(206, 0x800, 32),  GLES1P_PIECE(207, 0x1000, 32),
    GLES1P_PIECE(208, 0x1000, 32), GLES1P_PIECE(209, 0x1000, 32), GLES1P_PIECE(210, 0x1000, 32),
    GLES1P_PIECE(211, 0x1000, 32), GLES1P_PIECE(212, 0x1000, 32), GLES1P_PIECE(213, 0x1000, 32),
    GLES1P_PIECE(214, 0x1000, 32), GLES1P_PIECE(215, 0x2000, 32), GLES1P_PIECE(216, 0x2000, 32),
    GLES1P_PIECE(217, 0x2000, 32), GLES1P_PIECE(218, 0x2000, 32), GLES1P_PIECE(219, 0x2000, 32),
    GLES1P_PIECE(220, 0x2000, 32), GLES1P_PIECE(221, 0x2000, 32), GLES1P_PIECE(222, 0x2000, 32),
    GLES1P_PIECE(223, 0x0, 32),    GLES1P_PIECE(224, 0x0, 32),    GLES1P_PIECE(225, 0x0, 32),
    GLES1P_PIECE(226, 0x0, 32),    GLES1P_PIECE(227, 0x0, 32),    GLES1P_PIECE(228, 0x0, 32),
    GLES1P_PIECE(229, 0x0, 32),    GLES1P_PIECE(230, 0x0, 32),    GLES1P_PIECE(231, 0x0, 32),
    GLES1P_PIECE(232, 0x0, 32),    GLES1P_PIECE(233, 0x0, 32),    GLES1P_PIECE(234, 0x0, 32),
    GLES1P_PIECE(235, 0x0, 32),    GLES1P_PIECE(236, 0x0, 32),    GLES1P_PIECE(237, 0x0, 32),
    GLES1P_PIECE(238, 0x0, 32),    GLES1P_PIECE(239, 0x40, 32),   GLES1P_PIECE(240, 0x80, 32),
    GLES1P_PIECE(241, 0x100, 32),  GLES1P_PIECE(242, 0x200, 32),  GLES1P_PIECE(243, 0x400, 32),
    GLES1P_PIECE(244, 0x800, 32),  GLES1P_PIECE(245, 0x1000, 32), GLES1P_PIECE(246, 0x2000, 32),
};
#undef GLES1P_PIECE

namespace {

// Turns a one-based identifier into the address of its entry, so GLES1P_P(31) is
// &gles1_vs_pieces[30]. The cells are addresses, not copies: several columns can share one piece,
// and the rows are constants even though the entries read their sizes and registers from
// gles1p_vs_codes. Identifiers outside 1 to 246 would point outside the array.
#define GLES1P_P(id) &gles1_vs_pieces[(id)-1]
// Transform row. The column adds 1 for unit normals, 2 for eye normal, 4 for eye position and 8
// for skinning. Unit normals change the piece only when an eye normal is wanted, so columns 4 and
// 5 are equal. Without skinning, an eye normal without the position (2 or 3) still gives piece 1,
// which does not read the normal. With skinning the position bit makes no difference: 12-15 repeat
// 8-11. Skinning with one light gives 8 + 4 + 2 = 14, piece 6, whose bits 0x35 are normal,
// position, indices and weights.
const gles1_vs_piece *const gles1p_vs_row0[16] = {
    GLES1P_P(1), GLES1P_P(1), GLES1P_P(1), GLES1P_P(1), GLES1P_P(2), GLES1P_P(2), GLES1P_P(3), GLES1P_P(4),
    GLES1P_P(5), GLES1P_P(5), GLES1P_P(6), GLES1P_P(7), GLES1P_P(5), GLES1P_P(5), GLES1P_P(6), GLES1P_P(7),
};
// Lighting row. The column adds 1 for colour material, 2 attenuation, 4 specular, 8 spot, 16
// two-sided and 32 times the light class. With lighting off (0-31) the other bits are ignored and
// piece 8 is used. Without lights (32-63) only colour material counts. From 64 up, two-sided leads
// to 22 or 23 whatever else is set, and spot otherwise to 20 or 21; the simpler cases have
// narrower pieces. From 32 up, odd columns read the primary colour and even ones do not. One light
// with specular and colour material is 64 + 4 + 1 = 69, piece 14.
const gles1_vs_piece *const gles1p_vs_row1[128] = {
    GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),
    GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),
    GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),
    GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),  GLES1P_P(8),
    GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10),
    GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10),
    GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10),
    GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10), GLES1P_P(9),  GLES1P_P(10),
    GLES1P_P(11), GLES1P_P(12), GLES1P_P(19), GLES1P_P(21), GLES1P_P(13), GLES1P_P(14), GLES1P_P(15), GLES1P_P(16),
    GLES1P_P(20), GLES1P_P(21), GLES1P_P(20), GLES1P_P(21), GLES1P_P(20), GLES1P_P(21), GLES1P_P(20), GLES1P_P(21),
    GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23),
    GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23),
    GLES1P_P(17), GLES1P_P(18), GLES1P_P(19), GLES1P_P(21), GLES1P_P(17), GLES1P_P(18), GLES1P_P(20), GLES1P_P(21),
    GLES1P_P(20), GLES1P_P(21), GLES1P_P(20), GLES1P_P(21), GLES1P_P(20), GLES1P_P(21), GLES1P_P(20), GLES1P_P(21),
    GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23),
    GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23), GLES1P_P(22), GLES1P_P(23),
};
// Point size row, column 1 for attenuation plus 2 for output. Attenuation without output shares
// the empty piece 24 with column 0, so neither adds code. Output alone takes piece 25, which reads
// the point size input (0x2); both bits together take piece 26.
const gles1_vs_piece *const gles1p_vs_row2[4] = {
    GLES1P_P(24),
    GLES1P_P(24),
    GLES1P_P(25),
    GLES1P_P(26),
};
// Fog row, indexed by the fog distance bit. The empty piece 27 has to be listed all the same: with
// no cell there, gles1_vs_add_piece would return 0 and every shader without fog would fail.
const gles1_vs_piece *const gles1p_vs_row3[2] = {
    GLES1P_P(27),
    GLES1P_P(28),
};
// Clip plane row, indexed by the clip plane bit. Piece 29 is empty like piece 27, so a key without
// a clip plane succeeds here and takes no place in the selection.
const gles1_vs_piece *const gles1p_vs_row4[2] = {
    GLES1P_P(29),
    GLES1P_P(30),
};
// Rows 5 to 12 apply a texture matrix to reflection map coordinates, one row per unit and one
// column per matrix slot; the identifier is 31 + 8 * unit + slot. The slot counts the matrix units
// before this one, so it never exceeds the unit, and gles1_generate_vertex_shader reaches only
// column 0 of this row for unit 0.
const gles1_vs_piece *const gles1p_vs_row5[8] = {
    GLES1P_P(31), GLES1P_P(32), GLES1P_P(33), GLES1P_P(34), GLES1P_P(35), GLES1P_P(36), GLES1P_P(37), GLES1P_P(38),
};
// Unit 1. Column 1 is used when unit 0 is enabled with a matrix and so took slot 0; otherwise unit
// 1 gets column 0.
const gles1_vs_piece *const gles1p_vs_row6[8] = {
    GLES1P_P(39), GLES1P_P(40), GLES1P_P(41), GLES1P_P(42), GLES1P_P(43), GLES1P_P(44), GLES1P_P(45), GLES1P_P(46),
};
// Unit 2. With matrices on units 0 and 2 but not on unit 1, the slot is 1 and the piece is 31 + 16
// + 1 = 48.
const gles1_vs_piece *const gles1p_vs_row7[8] = {
    GLES1P_P(47), GLES1P_P(48), GLES1P_P(49), GLES1P_P(50), GLES1P_P(51), GLES1P_P(52), GLES1P_P(53), GLES1P_P(54),
};
// Unit 3. Matrices on all of units 0 to 3 put this one in slot 3, piece 58.
const gles1_vs_piece *const gles1p_vs_row8[8] = {
    GLES1P_P(55), GLES1P_P(56), GLES1P_P(57), GLES1P_P(58), GLES1P_P(59), GLES1P_P(60), GLES1P_P(61), GLES1P_P(62),
};
// Unit 4. Like all pieces from 31 to 158, these have no attribute bits: generated coordinates
// start from the eye-space vectors, which is why a generated bit in the key widens the transform.
const gles1_vs_piece *const gles1p_vs_row9[8] = {
    GLES1P_P(63), GLES1P_P(64), GLES1P_P(65), GLES1P_P(66), GLES1P_P(67), GLES1P_P(68), GLES1P_P(69), GLES1P_P(70),
};
// Unit 5. If it is the only unit with a matrix, it still uses slot 0 and so piece 71, not a column
// matching its own number.
const gles1_vs_piece *const gles1p_vs_row10[8] = {
    GLES1P_P(71), GLES1P_P(72), GLES1P_P(73), GLES1P_P(74), GLES1P_P(75), GLES1P_P(76), GLES1P_P(77), GLES1P_P(78),
};
// Unit 6. Columns 0 to 6 can be selected from a key, the last when every lower unit has a matrix,
// giving piece 85.
const gles1_vs_piece *const gles1p_vs_row11[8] = {
    GLES1P_P(79), GLES1P_P(80), GLES1P_P(81), GLES1P_P(82), GLES1P_P(83), GLES1P_P(84), GLES1P_P(85), GLES1P_P(86),
};
// Unit 7, the only unit that can reach all eight columns; slot 7 is piece 94. The next row already
// belongs to the normal map block, so the unit added to the row base must stay below 8.
const gles1_vs_piece *const gles1p_vs_row12[8] = {
    GLES1P_P(87), GLES1P_P(88), GLES1P_P(89), GLES1P_P(90), GLES1P_P(91), GLES1P_P(92), GLES1P_P(93), GLES1P_P(94),
};
// Rows 13 to 20 do the same for normal map coordinates, with identifier 95 + 8 * unit + slot. This
// row is unit 0.
const gles1_vs_piece *const gles1p_vs_row13[8] = {
    GLES1P_P(95), GLES1P_P(96), GLES1P_P(97), GLES1P_P(98), GLES1P_P(99), GLES1P_P(100), GLES1P_P(101), GLES1P_P(102),
};
// Unit 1. Slots are shared by the three matrix blocks: if unit 0 uses a reflection map with a
// matrix, piece 31, a normal map with a matrix on unit 1 gets slot 1 and piece 104.
const gles1_vs_piece *const gles1p_vs_row14[8] = {
    GLES1P_P(103), GLES1P_P(104), GLES1P_P(105), GLES1P_P(106),
    GLES1P_P(107), GLES1P_P(108), GLES1P_P(109), GLES1P_P(110),
};
// Unit 2. A disabled unit consumes no slot, even when its matrix bit is set, so with units 0 and 1
// disabled this one takes piece 111.
const gles1_vs_piece *const gles1p_vs_row15[8] = {
    GLES1P_P(111), GLES1P_P(112), GLES1P_P(113), GLES1P_P(114),
    GLES1P_P(115), GLES1P_P(116), GLES1P_P(117), GLES1P_P(118),
};
// Unit 3. Two matrix units below it lead to slot 2 and piece 121.
const gles1_vs_piece *const gles1p_vs_row16[8] = {
    GLES1P_P(119), GLES1P_P(120), GLES1P_P(121), GLES1P_P(122),
    GLES1P_P(123), GLES1P_P(124), GLES1P_P(125), GLES1P_P(126),
};
// Unit 4, row 13 + 4. The column must agree with the matrix the draw state places in that slot,
// since the slot is fixed in the piece's choice and not passed on separately.
const gles1_vs_piece *const gles1p_vs_row17[8] = {
    GLES1P_P(127), GLES1P_P(128), GLES1P_P(129), GLES1P_P(130),
    GLES1P_P(131), GLES1P_P(132), GLES1P_P(133), GLES1P_P(134),
};
// Unit 5. Three matrix units below it give 95 + 40 + 3 = 138.
const gles1_vs_piece *const gles1p_vs_row18[8] = {
    GLES1P_P(135), GLES1P_P(136), GLES1P_P(137), GLES1P_P(138),
    GLES1P_P(139), GLES1P_P(140), GLES1P_P(141), GLES1P_P(142),
};
// Unit 6. A lower unit without a matrix leaves no gap: matrices on units 0, 4 and 6 use slots 0, 1
// and 2, which makes this piece 145.
const gles1_vs_piece *const gles1p_vs_row19[8] = {
    GLES1P_P(143), GLES1P_P(144), GLES1P_P(145), GLES1P_P(146),
    GLES1P_P(147), GLES1P_P(148), GLES1P_P(149), GLES1P_P(150),
};
// Unit 7, ending the pieces for generated coordinates with a matrix at 158.
const gles1_vs_piece *const gles1p_vs_row20[8] = {
    GLES1P_P(151), GLES1P_P(152), GLES1P_P(153), GLES1P_P(154),
    GLES1P_P(155), GLES1P_P(156), GLES1P_P(157), GLES1P_P(158),
};
// Rows 21 to 28 apply a matrix to coordinates supplied by the application, with identifier 159 + 8
// * unit + slot. Unlike the generated blocks they read a vertex input: attribute bit 0x40 shifted
// left by the unit. This row is unit 0, so its pieces carry 0x40.
const gles1_vs_piece *const gles1p_vs_row21[8] = {
    GLES1P_P(159), GLES1P_P(160), GLES1P_P(161), GLES1P_P(162),
    GLES1P_P(163), GLES1P_P(164), GLES1P_P(165), GLES1P_P(166),
};
// Unit 1, attribute bit 0x80. The bit follows the unit and not the slot, so it is the same in
// every column.
const gles1_vs_piece *const gles1p_vs_row22[8] = {
    GLES1P_P(167), GLES1P_P(168), GLES1P_P(169), GLES1P_P(170),
    GLES1P_P(171), GLES1P_P(172), GLES1P_P(173), GLES1P_P(174),
};
// Unit 2, attribute bit 0x100. With matrices on units 1 and 2 only, the slot is 1 and the piece
// 176.
const gles1_vs_piece *const gles1p_vs_row23[8] = {
    GLES1P_P(175), GLES1P_P(176), GLES1P_P(177), GLES1P_P(178),
    GLES1P_P(179), GLES1P_P(180), GLES1P_P(181), GLES1P_P(182),
};
// Unit 3, attribute bit 0x200. Matrices on units 0 and 3 alone lead to slot 1, piece 159 + 24 + 1
// = 184.
const gles1_vs_piece *const gles1p_vs_row24[8] = {
    GLES1P_P(183), GLES1P_P(184), GLES1P_P(185), GLES1P_P(186),
    GLES1P_P(187), GLES1P_P(188), GLES1P_P(189), GLES1P_P(190),
};
// Unit 4, attribute bit 0x400. All lower units with matrices would give slot 4, piece 195.
const gles1_vs_piece *const gles1p_vs_row25[8] = {
    GLES1P_P(191), GLES1P_P(192), GLES1P_P(193), GLES1P_P(194),
    GLES1P_P(195), GLES1P_P(196), GLES1P_P(197), GLES1P_P(198),
};
// Unit 5, attribute bit 0x800, which is location 6 + 5 = 11.
const gles1_vs_piece *const gles1p_vs_row26[8] = {
    GLES1P_P(199), GLES1P_P(200), GLES1P_P(201), GLES1P_P(202),
    GLES1P_P(203), GLES1P_P(204), GLES1P_P(205), GLES1P_P(206),
};
// Unit 6, attribute bit 0x1000. As the first matrix unit it takes piece 207.
const gles1_vs_piece *const gles1p_vs_row27[8] = {
    GLES1P_P(207), GLES1P_P(208), GLES1P_P(209), GLES1P_P(210),
    GLES1P_P(211), GLES1P_P(212), GLES1P_P(213), GLES1P_P(214),
};
// Unit 7, attribute bit 0x2000, the highest bit that any piece sets.
const gles1_vs_piece *const gles1p_vs_row28[8] = {
    GLES1P_P(215), GLES1P_P(216), GLES1P_P(217), GLES1P_P(218),
    GLES1P_P(219), GLES1P_P(220), GLES1P_P(221), GLES1P_P(222),
};
// Normal map coordinates without a matrix. From here on the column is the unit itself and the
// identifier is 223 + unit; the slot counter is left alone, so a later matrix unit still gets the
// next free slot.
const gles1_vs_piece *const gles1p_vs_row29[8] = {
    GLES1P_P(223), GLES1P_P(224), GLES1P_P(225), GLES1P_P(226),
    GLES1P_P(227), GLES1P_P(228), GLES1P_P(229), GLES1P_P(230),
};
// Reflection map coordinates without a matrix, identifier 231 + unit. As in the previous row there
// is no attribute bit, because the coordinates are generated.
const gles1_vs_piece *const gles1p_vs_row30[8] = {
    GLES1P_P(231), GLES1P_P(232), GLES1P_P(233), GLES1P_P(234),
    GLES1P_P(235), GLES1P_P(236), GLES1P_P(237), GLES1P_P(238),
};
// Application coordinates without a matrix, identifier 239 + unit. Each piece reads its unit's
// input, so unit 2 takes piece 241 with bit 0x100.
const gles1_vs_piece *const gles1p_vs_row31[8] = {
    GLES1P_P(239), GLES1P_P(240), GLES1P_P(241), GLES1P_P(242),
    GLES1P_P(243), GLES1P_P(244), GLES1P_P(245), GLES1P_P(246),
};
#undef GLES1P_P

} // namespace

// The position of each entry must match the GLES1_VS_ROW constants, and the three matrix blocks
// must stay contiguous because the linker adds the unit to their first row. Each count must equal
// the length of its array: gles1_vs_get_piece relies on it as the only column bound. No cell is
// null, so a null piece from that function means an index out of range.
const gles1_vs_piece_row gles1_vs_piece_table[GLES1_VS_ROWS] = {
    {16, gles1p_vs_row0}, {128, gles1p_vs_row1}, {4, gles1p_vs_row2},  {2, gles1p_vs_row3},  {2, gles1p_vs_row4},
    {8, gles1p_vs_row5},  {8, gles1p_vs_row6},   {8, gles1p_vs_row7},  {8, gles1p_vs_row8},  {8, gles1p_vs_row9},
    {8, gles1p_vs_row10}, {8, gles1p_vs_row11},  {8, gles1p_vs_row12}, {8, gles1p_vs_row13}, {8, gles1p_vs_row14},
    {8, gles1p_vs_row15}, {8, gles1p_vs_row16},  {8, gles1p_vs_row17}, {8, gles1p_vs_row18}, {8, gles1p_vs_row19},
    {8, gles1p_vs_row20}, {8, gles1p_vs_row21},  {8, gles1p_vs_row22}, {8, gles1p_vs_row23}, {8, gles1p_vs_row24},
    {8, gles1p_vs_row25}, {8, gles1p_vs_row26},  {8, gles1p_vs_row27}, {8, gles1p_vs_row28}, {8, gles1p_vs_row29},
    {8, gles1p_vs_row30}, {8, gles1p_vs_row31},
};
