// Engine variables: the value record and the one list of variable ids and their tag names. The engine's
// settings keys and filter stage names and the front's tag look-ups are all made from MX_VAR_TAG_LIST, so
// they cannot drift apart.
#pragma once

#include <cstdint>
#include <cwchar>

// One variable in one bank. No type tag: the accessor used decides which field is meant. i1 (low half) and i2
// (high half) together also hold one 64-bit value.
struct tagMX_VAR {
    // The four fields are separate storage, not a union: writing f1 leaves f2, i1 and i2 as they
    // were. An accessor that reads a different field from the one written therefore gets that
    // field's own old content, not a converted or reinterpreted value. No field has a default
    // initialiser, so a plain local tagMX_VAR holds indeterminate values, while tagMX_VAR v{} sets
    // all four to zero.
    float f1;
    // Second float, at byte offset 4, directly after f1. As with f1, a float carries 24
    // significant bits, so whole numbers above 16777216 can lose their last digits here: 16777217
    // stored as a float reads back as 16777216. Counts and sizes that can grow past that keep
    // their exact value in the int fields instead.
    float f2;
    // Low 32 bits when the pair is used as one 64-bit value. For example 5000000000 is 1 *
    // 4294967296 + 705032704, so i1 is 705032704 and i2 is 1. The low half can look negative on
    // its own: 3000000000 gives i1 = -1294967296 and i2 = 0. Joining the halves must therefore
    // take i1 as an unsigned 32-bit number first, because sign extension would fill the upper half
    // with ones and change the result.
    int i1;
    // High 32 bits of the pair, which also carry the sign of the 64-bit value: for -1 both halves
    // are -1. Since the pair shares storage with the single ints, putting a 64-bit value in a
    // variable replaces whatever i1 and i2 held separately, and a later write to i1 or i2 alone
    // changes half of the 64-bit number. On a little-endian machine i1 followed by i2, at offsets
    // 8 and 12, has the same byte order as a 64-bit integer placed at offset 8.
    int i2;
};
// Four 4-byte fields with no padding give 16 bytes, so element n of an array of these records
// starts at byte 16 * n. Adding a field, or widening one to 8 bytes, stops the build here rather
// than silently changing that step. The check covers the total size and not the order: swapping i1
// and i2 would still pass, yet would exchange the low and high halves for code that reads the pair
// as raw memory.
static_assert(sizeof(tagMX_VAR) == 16);

// Number of banks; valid bank numbers run from 0 to 10, and IsValidBank takes its upper bound from
// this constant, so changing it moves that check as well. The same variable id can be used with
// each bank number, which makes bank and id two independent indexes that need two separate range
// checks: bank 10 is valid and 11 is not, whereas 11 is a perfectly good id.
constexpr int MX_BANK_CNT = 11;

// X(id, NAME) for every named variable, in id order. Ids 470 to 483 are reserved and have no name.
#define MX_VAR_TAG_LIST(X)                                                                                   \
    X(0, MX_VAR_ENGINE_START)                                                                                \
    X(1, MX_CRITICAL_START)                                                                                  \
    X(2, MX_VAR_CFG_INIT)                                                                                    \
    X(3, MX_VAR_SIZE)                                                                                        \
    X(4, MX_VAR_K)                                                                                           \
    X(5, MX_VAR_TH)                                                                                          \
    X(6, MX_VAR_N0)                                                                                          \
    X(7, MX_VAR_N1)                                                                                          \
    X(8, MX_VAR_N2)                                                                                          \
    X(9, MX_VAR_N0_RQST)                                                                                     \
    X(10, MX_VAR_N1_RQST)                                                                                    \
    X(11, MX_VAR_N2_RQST)                                                                                    \
    X(12, MX_VAR_STOP_RQST)                                                                                  \
    X(13, MX_MODE_CAPTURE)                                                                                   \
    X(14, MX_MODE_RESULT)                                                                                    \
    X(15, MX_MODE_AURA)                                                                                      \
    X(16, MX_MODE_B)                                                                                         \
    X(17, MX_MODE_RELAX)                                                                                     \
    X(18, MX_VAR_ROOT_PATH)                                                                                  \
    X(19, MX_VAR_THERMAL_POS)                                                                                \
    X(20, MX_VAR_THERMAL_SIZE)                                                                               \
    X(21, MX_FILTER_START)                                                                                   \
    X(22, MX_FILTER_DELTA_LO)                                                                                \
    X(23, MX_FILTER_DELTA_LOF)                                                                               \
    X(24, MX_FILTER_DELTA_STRETCH)                                                                           \
    X(25, MX_FILTER_DELTA_MSCONT)                                                                            \
    X(26, MX_FILTER_SP)                                                                                      \
    X(27, MX_FILTER_AM)                                                                                      \
    X(28, MX_FILTER_CT)                                                                                      \
    X(29, MX_FILTER_BTFAST)                                                                                  \
    X(30, MX_FILTER_MOTION)                                                                                  \
    X(31, MX_FILTER_MOTION_10X)                                                                              \
    X(32, MX_FILTER_MOTION_LEVEL)                                                                            \
    X(33, MX_FILTER_MOTION_LEVEL2)                                                                           \
    X(34, MX_FILTER_MOTION_SET)                                                                              \
    X(35, MX_FILTER_MOTION_AUTO_RESET)                                                                       \
    X(36, MX_FILTER_NSKIP)                                                                                   \
    X(37, MX_FILTER_HISTNW)                                                                                  \
    X(38, MX_FILTER_RESIZE)                                                                                  \
    X(39, MX_FILTER_CROPF)                                                                                   \
    X(40, MX_FILTER_CROPF_POS)                                                                               \
    X(41, MX_FILTER_CROP)                                                                                    \
    X(42, MX_FILTER_CROP_POS)                                                                                \
    X(43, MX_FILTER_DISTORTION)                                                                              \
    X(44, MX_FILTER_STAB_X)                                                                                  \
    X(45, MX_FILTER_STAB_Y)                                                                                  \
    X(46, MX_FILTER_BWT_F6_HI)                                                                               \
    X(47, MX_FILTER_BWT_F6_LO)                                                                               \
    X(48, MX_FILTER_F6_N)                                                                                    \
    X(49, MX_FILTER_CAMPOS)                                                                                  \
    X(50, MX_FILTER_CONTOUR)                                                                                 \
    X(51, MX_FILTER_CONTOUR_FACES)                                                                           \
    X(52, MX_FILTER_GPU)                                                                                     \
    X(53, MX_FILTER_GLOBAL)                                                                                  \
    X(54, MX_FILTER_FPSDIV)                                                                                  \
    X(55, MX_FILTER_FPSDIV_RQST)                                                                             \
    X(56, MX_FILTER_FPS2IN)                                                                                  \
    X(57, MX_FILTER_DPT)                                                                                     \
    X(58, MX_FILTER_END)                                                                                     \
    X(59, MX_CRITICAL_END)                                                                                   \
    X(60, MX_FREE_START)                                                                                     \
    X(61, MX_VAR_TFRAME_IN)                                                                                  \
    X(62, MX_VAR_NFRAME)                                                                                     \
    X(63, MX_VAR_NFRAME_IN)                                                                                  \
    X(64, MX_VAR_NFRAME_OUTF)                                                                                \
    X(65, MX_VAR_FPS_PERIOD)                                                                                 \
    X(66, MX_VAR_FPS_BUFFER_SIZE)                                                                            \
    X(67, MX_VAR_FPSIN)                                                                                      \
    X(68, MX_VAR_FPSOUTF)                                                                                    \
    X(69, MX_VAR_FPSOUTR)                                                                                    \
    X(70, MX_VAR_FPSDROPF)                                                                                   \
    X(71, MX_VAR_FPSDROPR)                                                                                   \
    X(72, MX_VAR_FPSMAXF)                                                                                    \
    X(73, MX_VAR_FPSMAXR)                                                                                    \
    X(74, MX_VAR_FPS_TURBO)                                                                                  \
    X(75, MX_VAR_NDROP)                                                                                      \
    X(76, MX_VAR_MEMORY_USAGE)                                                                               \
    X(77, MX_FILTER_PAUSE)                                                                                   \
    X(78, MX_FILTER_SKIP)                                                                                    \
    X(79, MX_MODE_MEASURE)                                                                                   \
    X(80, MX_MODE_MASK_EDIT)                                                                                 \
    X(81, MX_VAR_AUDIO_DELAY)                                                                                \
    X(82, MX_VAR_AUDIO_TH)                                                                                   \
    X(83, MX_VAR_AUDIO_PERIOD)                                                                               \
    X(84, MX_VAR_RESET)                                                                                      \
    X(85, MX_MODE_WBG)                                                                                       \
    X(86, MX_MODE_COLOR)                                                                                     \
    X(87, MX_MODE_AI_DRAW)                                                                                   \
    X(88, MX_VIRTUAL_POS_ENABLE)                                                                             \
    X(89, MX_VIRTUAL_POS_INTEGR_LEVEL)                                                                       \
    X(90, MX_VIRTUAL_POS_POS)                                                                                \
    X(91, MX_VIRTUAL_POS_POS_LOCAL)                                                                          \
    X(92, MX_VIRTUAL_POS_SIZE)                                                                               \
    X(93, MX_VAR_TEST_MODE)                                                                                  \
    X(94, MX_MACRO_ENABLE)                                                                                   \
    X(95, MX_MACRO_LEVEL_L)                                                                                  \
    X(96, MX_MACRO_LEVEL_S)                                                                                  \
    X(97, MX_MACRO_AURA)                                                                                     \
    X(98, MX_MACRO_FACE)                                                                                     \
    X(99, MX_VAR_GROUP_BASE)                                                                                 \
    X(100, MX_FREE_END)                                                                                      \
    X(101, MX_FILTER_DISABLE_START)                                                                          \
    X(102, MX_FILTER_DISABLE_A)                                                                              \
    X(103, MX_FILTER_DISABLE_B)                                                                              \
    X(104, MX_FILTER_DISABLE_PROCF)                                                                          \
    X(105, MX_FILTER_DISABLE_2X)                                                                             \
    X(106, MX_FILTER_DISABLE_MX0)                                                                            \
    X(107, MX_FILTER_DISABLE_MX1)                                                                            \
    X(108, MX_FILTER_DISABLE_MX2)                                                                            \
    X(109, MX_FILTER_DISABLE_FFT_UNUSED)                                                                     \
    X(110, MX_FILTER_DISABLE_ENTR)                                                                           \
    X(111, MX_FILTER_DISABLE_AUDIO)                                                                          \
    X(112, MX_FILTER_AUTODOWNRATE)                                                                           \
    X(113, MX_FILTER_DISABLE_P7)                                                                             \
    X(114, MX_FILTER_DISABLE_P6)                                                                             \
    X(115, MX_FILTER_DISABLE_F5X)                                                                            \
    X(116, MX_FILTER_DISABLE_STATE)                                                                          \
    X(117, MX_FILTER_DISABLE_END)                                                                            \
    X(118, MX_VAR_LD_PERIOD)                                                                                 \
    X(119, MX_VAR_LD_PERIOD_BASE)                                                                            \
    X(120, MX_VAR_LD_ENABLE)                                                                                 \
    X(121, MX_VAR_LD_LTH)                                                                                    \
    X(122, MX_VAR_LD_MODE)                                                                                   \
    X(123, MX_VAR_LD_MODE_OPPOSITE)                                                                          \
    X(124, MX_VAR_LD_MODE_CMP)                                                                               \
    X(125, MX_VAR_LD_STARTED)                                                                                \
    X(126, MX_VAR_LD_RESULT)                                                                                 \
    X(127, MX_VAR_HIST_N_A0)                                                                                 \
    X(128, MX_VAR_HIST_N_B0)                                                                                 \
    X(129, MX_VAR_HIST_N_A1)                                                                                 \
    X(130, MX_VAR_HIST_N_B1)                                                                                 \
    X(131, MX_VAR_HIST_N_A2)                                                                                 \
    X(132, MX_VAR_HIST_N_B2)                                                                                 \
    X(133, MX_VAR_HIST_C_A0_FFTP)                                                                            \
    X(134, MX_VAR_HIST_C_A0)                                                                                 \
    X(135, MX_VAR_HIST_C_B0)                                                                                 \
    X(136, MX_VAR_HIST_C_A1)                                                                                 \
    X(137, MX_VAR_HIST_C_B1)                                                                                 \
    X(138, MX_VAR_HIST_C_A2)                                                                                 \
    X(139, MX_VAR_HIST_C_B2)                                                                                 \
    X(140, MX_VAR_HIST_F_A0)                                                                                 \
    X(141, MX_VAR_HIST_F_B0)                                                                                 \
    X(142, MX_VAR_HIST_F_A1)                                                                                 \
    X(143, MX_VAR_HIST_F_B1)                                                                                 \
    X(144, MX_VAR_HIST_F_A2)                                                                                 \
    X(145, MX_VAR_HIST_F_B2)                                                                                 \
    X(146, MX_VAR_HIST_F6)                                                                                   \
    X(147, MX_VAR_HIST_F8)                                                                                   \
    X(148, MX_VAR_HIST_N_B0_MAX)                                                                             \
    X(149, MX_VAR_HIST_N_B0_M)                                                                               \
    X(150, MX_VAR_HIST_N_B0_S)                                                                               \
    X(151, MX_VAR_HIST_FFT_READY)                                                                            \
    X(152, MX_VAR_HIST_CX_AVG_A0)                                                                            \
    X(153, MX_VAR_HIST_CX_AVG_A1)                                                                            \
    X(154, MX_VAR_HIST_CX_AVG_A2)                                                                            \
    X(155, MX_VAR_HIST_CX_AVG_B0)                                                                            \
    X(156, MX_VAR_HIST_CX_AVG_B1)                                                                            \
    X(157, MX_VAR_HIST_CX_AVG_B2)                                                                            \
    X(158, MX_VAR_STAT_RES_P6_LEVEL)                                                                         \
    X(159, MX_VAR_STAT_RES_P7_LEVEL)                                                                         \
    X(160, MX_VAR_STAT_RES_F5X_LEVEL)                                                                        \
    X(161, MX_VAR_STATE_CRITICAL_LEV)                                                                        \
    X(162, MX_VAR_STATE_CUSTOMER_LEV)                                                                        \
    X(163, MX_VAR_STATE_CRITICAL_S)                                                                          \
    X(164, MX_VAR_STATE_CRITICAL_K)                                                                          \
    X(165, MX_VAR_STATE_FLAG_A)                                                                              \
    X(166, MX_VAR_STATE_FLAG_P)                                                                              \
    X(167, MX_VAR_STATE_FLAG_CS)                                                                             \
    X(168, MX_STAT_START)                                                                                    \
    X(169, MX_VAR_STATE_CRITICAL)                                                                            \
    X(170, MX_VAR_STATE_VAR_PREV)                                                                            \
    X(171, MX_VAR_STATE_VAR)                                                                                 \
    X(172, MX_VAR_STATE_VAR_REF)                                                                             \
    X(173, MX_VAR_STATE_VAR_CURRENT)                                                                         \
    X(174, MX_VAR_STATE_VAR_SRC)                                                                             \
    X(175, MX_VAR_STAT_INTEGR2A)                                                                             \
    X(176, MX_VAR_STAT_INTEGR1A)                                                                             \
    X(177, MX_VAR_STAT_INTEGR0A)                                                                             \
    X(178, MX_VAR_STAT_INTEGR2B)                                                                             \
    X(179, MX_VAR_STAT_INTEGR1B)                                                                             \
    X(180, MX_VAR_STAT_INTEGR0B)                                                                             \
    X(181, MX_VAR_STAT_INTEGR0S)                                                                             \
    X(182, MX_VAR_STAT_RES_A1X)                                                                              \
    X(183, MX_VAR_STAT_RES_A1)                                                                               \
    X(184, MX_VAR_STAT_RES_A1C)                                                                              \
    X(185, MX_VAR_STAT_RES_A1B)                                                                              \
    X(186, MX_VAR_STAT_RES_A2)                                                                               \
    X(187, MX_VAR_STAT_RES_A3)                                                                               \
    X(188, MX_VAR_STAT_RES_A4X)                                                                              \
    X(189, MX_VAR_STAT_RES_A4)                                                                               \
    X(190, MX_VAR_STAT_RES_F1X)                                                                              \
    X(191, MX_VAR_STAT_RES_F1D)                                                                              \
    X(192, MX_VAR_STAT_RES_F1)                                                                               \
    X(193, MX_VAR_STAT_RES_F1C)                                                                              \
    X(194, MX_VAR_STAT_RES_F1B)                                                                              \
    X(195, MX_VAR_STAT_RES_F2)                                                                               \
    X(196, MX_VAR_STAT_RES_F3)                                                                               \
    X(197, MX_VAR_STAT_RES_F4)                                                                               \
    X(198, MX_VAR_STAT_RES_F5X)                                                                              \
    X(199, MX_VAR_STAT_RES_F5)                                                                               \
    X(200, MX_VAR_STAT_RES_F6)                                                                               \
    X(201, MX_VAR_STAT_RES_F7)                                                                               \
    X(202, MX_VAR_STAT_RES_F8)                                                                               \
    X(203, MX_VAR_STAT_RES_F9)                                                                               \
    X(204, MX_VAR_STAT_RES_S1)                                                                               \
    X(205, MX_VAR_STAT_RES_S2)                                                                               \
    X(206, MX_VAR_STAT_RES_S3)                                                                               \
    X(207, MX_VAR_STAT_RES_S4)                                                                               \
    X(208, MX_VAR_STAT_RES_S5)                                                                               \
    X(209, MX_VAR_STAT_RES_S6)                                                                               \
    X(210, MX_VAR_STAT_RES_S7)                                                                               \
    X(211, MX_VAR_STAT_RES_P1)                                                                               \
    X(212, MX_VAR_STAT_RES_P2)                                                                               \
    X(213, MX_VAR_STAT_RES_P3)                                                                               \
    X(214, MX_VAR_STAT_RES_P4)                                                                               \
    X(215, MX_VAR_STAT_RES_P5)                                                                               \
    X(216, MX_VAR_STAT_RES_P7A)                                                                              \
    X(217, MX_VAR_STAT_RES_P6A)                                                                              \
    X(218, MX_VAR_STAT_RES_P7F)                                                                              \
    X(219, MX_VAR_STAT_RES_P6F)                                                                              \
    X(220, MX_VAR_STAT_RES_P8A)                                                                              \
    X(221, MX_VAR_STAT_RES_P8F)                                                                              \
    X(222, MX_VAR_STAT_RES_P9A)                                                                              \
    X(223, MX_VAR_STAT_RES_P9F)                                                                              \
    X(224, MX_VAR_STAT_RES_P10A)                                                                             \
    X(225, MX_VAR_STAT_RES_P10F)                                                                             \
    X(226, MX_VAR_STAT_RES_P11A)                                                                             \
    X(227, MX_VAR_STAT_RES_P11F)                                                                             \
    X(228, MX_VAR_STAT_RES_P12A)                                                                             \
    X(229, MX_VAR_STAT_RES_P12F)                                                                             \
    X(230, MX_VAR_STAT_RES_P13)                                                                              \
    X(231, MX_VAR_STAT_RES_P14)                                                                              \
    X(232, MX_VAR_STAT_RES_P15)                                                                              \
    X(233, MX_VAR_STAT_RES_P16)                                                                              \
    X(234, MX_VAR_STAT_RES_P17)                                                                              \
    X(235, MX_VAR_STAT_RES_P18)                                                                              \
    X(236, MX_VAR_STAT_RES_P19)                                                                              \
    X(237, MX_VAR_STAT_RES_P20)                                                                              \
    X(238, MX_VAR_STAT_RES_P21)                                                                              \
    X(239, MX_VAR_STAT_RES_P22)                                                                              \
    X(240, MX_VAR_STAT_RES_P23)                                                                              \
    X(241, MX_VAR_STAT_RES_P24)                                                                              \
    X(242, MX_VAR_STAT_RES_P25)                                                                              \
    X(243, MX_VAR_STAT_RES_P26)                                                                              \
    X(244, MX_VAR_STAT_RES_P27)                                                                              \
    X(245, MX_VAR_STAT_RES_P28)                                                                              \
    X(246, MX_VAR_STAT_RES_P29)                                                                              \
    X(247, MX_VAR_STAT_RES_P30)                                                                              \
    X(248, MX_VAR_STAT_RES_P31)                                                                              \
    X(249, MX_VAR_STAT_RES_P32)                                                                              \
    X(250, MX_VAR_STAT_RES_P33)                                                                              \
    X(251, MX_VAR_STAT_RES_P34)                                                                              \
    X(252, MX_VAR_STAT_RES_P35)                                                                              \
    X(253, MX_VAR_STAT_RES_P36)                                                                              \
    X(254, MX_VAR_STAT_RES_P37)                                                                              \
    X(255, MX_VAR_STAT_RES_P38)                                                                              \
    X(256, MX_VAR_STAT_RES_P39)                                                                              \
    X(257, MX_VAR_STAT_RES_P40)                                                                              \
    X(258, MX_VAR_STAT_RES_P41)                                                                              \
    X(259, MX_VAR_STAT_RES_P42)                                                                              \
    X(260, MX_VAR_STAT_RES_P43)                                                                              \
    X(261, MX_VAR_STAT_RES_P44)                                                                              \
    X(262, MX_VAR_STAT_RES_P45)                                                                              \
    X(263, MX_VAR_STAT_RES_P46)                                                                              \
    X(264, MX_VAR_STAT_RES_HRA_128)                                                                          \
    X(265, MX_VAR_STAT_RES_HRF_128)                                                                          \
    X(266, MX_VAR_STAT_RES_HRA_256)                                                                          \
    X(267, MX_VAR_STAT_RES_HRF_256)                                                                          \
    X(268, MX_VAR_STAT_RES_HRA_512)                                                                          \
    X(269, MX_VAR_STAT_RES_HRF_512)                                                                          \
    X(270, MX_VAR_STAT_RES_HRA_1024)                                                                         \
    X(271, MX_VAR_STAT_RES_HRF_1024)                                                                         \
    X(272, MX_VAR_STAT_RES_HT)                                                                               \
    X(273, MX_VAR_STAT_RES_HTMV)                                                                             \
    X(274, MX_VAR_STAT_RES_HTCV)                                                                             \
    X(275, MX_VAR_STAT_RES_HTMT)                                                                             \
    X(276, MX_VAR_STAT_RES_HTCT)                                                                             \
    X(277, MX_VAR_STAT_RES_SIN)                                                                              \
    X(278, MX_VAR_STAT_RES_C1)                                                                               \
    X(279, MX_VAR_STAT_RES_C1X)                                                                              \
    X(280, MX_VAR_STAT_RES_C2)                                                                               \
    X(281, MX_VAR_STAT_RES_C2X)                                                                              \
    X(282, MX_VAR_STAT_RES_C3)                                                                               \
    X(283, MX_VAR_STAT_RES_C4)                                                                               \
    X(284, MX_VAR_STAT_RES_FN01)                                                                             \
    X(285, MX_VAR_STAT_RES_FN02)                                                                             \
    X(286, MX_VAR_STAT_RES_FN03)                                                                             \
    X(287, MX_VAR_STAT_RES_FN04)                                                                             \
    X(288, MX_VAR_STAT_RES_FN05)                                                                             \
    X(289, MX_VAR_STAT_RES_FN06)                                                                             \
    X(290, MX_VAR_STAT_RES_FN07)                                                                             \
    X(291, MX_VAR_STAT_RES_FN08)                                                                             \
    X(292, MX_VAR_STAT_RES_FN09)                                                                             \
    X(293, MX_VAR_STAT_RES_FN10)                                                                             \
    X(294, MX_VAR_STAT_RES_II1)                                                                              \
    X(295, MX_VAR_STAT_RES_II2)                                                                              \
    X(296, MX_VAR_STAT_RES_IE1)                                                                              \
    X(297, MX_VAR_STAT_RES_IE2)                                                                              \
    X(298, MX_VAR_STAT_RES_II)                                                                               \
    X(299, MX_VAR_STAT_RES_IE)                                                                               \
    X(300, MX_VAR_STAT_RES_IP)                                                                               \
    X(301, MX_VAR_STAT_RES_IPM)                                                                              \
    X(302, MX_VAR_STAT_RES_SAT)                                                                              \
    X(303, MX_VAR_STAT_RES_DP5)                                                                              \
    X(304, MX_STAT_END)                                                                                      \
    X(305, MX_STAT_EXT_START)                                                                                \
    X(306, MX_VAR_STAT_RES_P6)                                                                               \
    X(307, MX_VAR_STAT_RES_P7)                                                                               \
    X(308, MX_VAR_STAT_RES_P8)                                                                               \
    X(309, MX_VAR_STAT_RES_P9)                                                                               \
    X(310, MX_VAR_STAT_RES_P10)                                                                              \
    X(311, MX_VAR_STAT_RES_P11)                                                                              \
    X(312, MX_VAR_STAT_RES_P12)                                                                              \
    X(313, MX_STAT_EXT_END)                                                                                  \
    X(314, MX_STAT_EXTR_START)                                                                               \
    X(315, MX_VAR_STAT_PULSE_START)                                                                          \
    X(316, MX_VAR_STAT_PULSE_AVGALL)                                                                         \
    X(317, MX_VAR_STAT_PULSE_SIGMAALL)                                                                       \
    X(318, MX_VAR_STAT_PULSE_AVGZONE)                                                                        \
    X(319, MX_VAR_STAT_PULSE_SIGMAZONE)                                                                      \
    X(320, MX_VAR_STAT_PULSE_AVGZONE2)                                                                       \
    X(321, MX_VAR_STAT_PULSE_SIGMAZONE2)                                                                     \
    X(322, MX_VAR_STAT_PULSE_AVGLINE1)                                                                       \
    X(323, MX_VAR_STAT_PULSE_SIGMALINE1)                                                                     \
    X(324, MX_VAR_STAT_PULSE_AVGLINE2)                                                                       \
    X(325, MX_VAR_STAT_PULSE_SIGMALINE2)                                                                     \
    X(326, MX_VAR_STAT_PULSE_AVGLINE3)                                                                       \
    X(327, MX_VAR_STAT_PULSE_SIGMALINE3)                                                                     \
    X(328, MX_VAR_STAT_PULSE_SIN)                                                                            \
    X(329, MX_VAR_STAT_PULSE_PHASE_T)                                                                        \
    X(330, MX_VAR_STAT_PULSE_PHASE_A)                                                                        \
    X(331, MX_VAR_STAT_PULSE_PULSE10)                                                                        \
    X(332, MX_VAR_STAT_PULSE_AVGX0)                                                                          \
    X(333, MX_VAR_STAT_PULSE_AVGX1)                                                                          \
    X(334, MX_VAR_STAT_PULSE_AVGX2)                                                                          \
    X(335, MX_VAR_STAT_PULSE_AVGX3)                                                                          \
    X(336, MX_VAR_STAT_PULSE_AVGX4)                                                                          \
    X(337, MX_VAR_STAT_PULSE_AVGX5)                                                                          \
    X(338, MX_VAR_STAT_PULSE_AVGX6)                                                                          \
    X(339, MX_VAR_STAT_PULSE_AVGX7)                                                                          \
    X(340, MX_VAR_STAT_PULSE_AVGX8)                                                                          \
    X(341, MX_VAR_STAT_PULSE_AVGX9)                                                                          \
    X(342, MX_VAR_STAT_PULSE_SIGMAX0)                                                                        \
    X(343, MX_VAR_STAT_PULSE_SIGMAX1)                                                                        \
    X(344, MX_VAR_STAT_PULSE_SIGMAX2)                                                                        \
    X(345, MX_VAR_STAT_PULSE_SIGMAX3)                                                                        \
    X(346, MX_VAR_STAT_PULSE_SIGMAX4)                                                                        \
    X(347, MX_VAR_STAT_PULSE_SIGMAX5)                                                                        \
    X(348, MX_VAR_STAT_PULSE_SIGMAX6)                                                                        \
    X(349, MX_VAR_STAT_PULSE_SIGMAX7)                                                                        \
    X(350, MX_VAR_STAT_PULSE_SIGMAX8)                                                                        \
    X(351, MX_VAR_STAT_PULSE_SIGMAX9)                                                                        \
    X(352, MX_VAR_STAT_PULSE_END)                                                                            \
    X(353, MX_VAR_STAT_ANDROID_START)                                                                        \
    X(354, MX_VAR_STAT_ANDROID00)                                                                            \
    X(355, MX_VAR_STAT_ANDROID01)                                                                            \
    X(356, MX_VAR_STAT_ANDROID02)                                                                            \
    X(357, MX_VAR_STAT_ANDROID03)                                                                            \
    X(358, MX_VAR_STAT_ANDROID04)                                                                            \
    X(359, MX_VAR_STAT_ANDROID05)                                                                            \
    X(360, MX_VAR_STAT_ANDROID06)                                                                            \
    X(361, MX_VAR_STAT_ANDROID07)                                                                            \
    X(362, MX_VAR_STAT_ANDROID08)                                                                            \
    X(363, MX_VAR_STAT_ANDROID09)                                                                            \
    X(364, MX_VAR_STAT_ANDROID10)                                                                            \
    X(365, MX_VAR_STAT_ANDROID11)                                                                            \
    X(366, MX_VAR_STAT_ANDROID12)                                                                            \
    X(367, MX_VAR_STAT_ANDROID13)                                                                            \
    X(368, MX_VAR_STAT_ANDROID14)                                                                            \
    X(369, MX_VAR_STAT_ANDROID15)                                                                            \
    X(370, MX_VAR_STAT_ANDROID16)                                                                            \
    X(371, MX_VAR_STAT_ANDROID17)                                                                            \
    X(372, MX_VAR_STAT_ANDROID18)                                                                            \
    X(373, MX_VAR_STAT_ANDROID19)                                                                            \
    X(374, MX_VAR_STAT_ANDROID20)                                                                            \
    X(375, MX_VAR_STAT_ANDROID21)                                                                            \
    X(376, MX_VAR_STAT_ANDROID22)                                                                            \
    X(377, MX_VAR_STAT_ANDROID23)                                                                            \
    X(378, MX_VAR_STAT_ANDROID24)                                                                            \
    X(379, MX_VAR_STAT_ANDROID25)                                                                            \
    X(380, MX_VAR_STAT_ANDROID26)                                                                            \
    X(381, MX_VAR_STAT_ANDROID27)                                                                            \
    X(382, MX_VAR_STAT_ANDROID28)                                                                            \
    X(383, MX_VAR_STAT_ANDROID29)                                                                            \
    X(384, MX_VAR_STAT_ANDROID30)                                                                            \
    X(385, MX_VAR_STAT_ANDROID31)                                                                            \
    X(386, MX_VAR_STAT_ANDROID32)                                                                            \
    X(387, MX_VAR_STAT_ANDROID33)                                                                            \
    X(388, MX_VAR_STAT_ANDROID34)                                                                            \
    X(389, MX_VAR_STAT_ANDROID35)                                                                            \
    X(390, MX_VAR_STAT_ANDROID36)                                                                            \
    X(391, MX_VAR_STAT_ANDROID37)                                                                            \
    X(392, MX_VAR_STAT_ANDROID38)                                                                            \
    X(393, MX_VAR_STAT_ANDROID39)                                                                            \
    X(394, MX_VAR_STAT_ANDROID_END)                                                                          \
    X(395, MX_VAR_STAT_EEG_START)                                                                            \
    X(396, MX_VAR_STAT_EEG00)                                                                                \
    X(397, MX_VAR_STAT_EEG01)                                                                                \
    X(398, MX_VAR_STAT_EEG02)                                                                                \
    X(399, MX_VAR_STAT_EEG03)                                                                                \
    X(400, MX_VAR_STAT_EEG04)                                                                                \
    X(401, MX_VAR_STAT_EEG05)                                                                                \
    X(402, MX_VAR_STAT_EEG06)                                                                                \
    X(403, MX_VAR_STAT_EEG07)                                                                                \
    X(404, MX_VAR_STAT_EEG08)                                                                                \
    X(405, MX_VAR_STAT_EEG09)                                                                                \
    X(406, MX_VAR_STAT_EEG10)                                                                                \
    X(407, MX_VAR_STAT_EEG11)                                                                                \
    X(408, MX_VAR_STAT_EEG12)                                                                                \
    X(409, MX_VAR_STAT_EEG13)                                                                                \
    X(410, MX_VAR_STAT_EEG14)                                                                                \
    X(411, MX_VAR_STAT_EEG15)                                                                                \
    X(412, MX_VAR_STAT_EEG16)                                                                                \
    X(413, MX_VAR_STAT_EEG17)                                                                                \
    X(414, MX_VAR_STAT_EEG18)                                                                                \
    X(415, MX_VAR_STAT_EEG19)                                                                                \
    X(416, MX_VAR_STAT_EEG20)                                                                                \
    X(417, MX_VAR_STAT_EEG21)                                                                                \
    X(418, MX_VAR_STAT_EEG22)                                                                                \
    X(419, MX_VAR_STAT_EEG23)                                                                                \
    X(420, MX_VAR_STAT_EEG24)                                                                                \
    X(421, MX_VAR_STAT_EEG25)                                                                                \
    X(422, MX_VAR_STAT_EEG26)                                                                                \
    X(423, MX_VAR_STAT_EEG27)                                                                                \
    X(424, MX_VAR_STAT_EEG28)                                                                                \
    X(425, MX_VAR_STAT_EEG29)                                                                                \
    X(426, MX_VAR_STAT_EEG30)                                                                                \
    X(427, MX_VAR_STAT_EEG31)                                                                                \
    X(428, MX_VAR_STAT_EEG32)                                                                                \
    X(429, MX_VAR_STAT_EEG33)                                                                                \
    X(430, MX_VAR_STAT_EEG34)                                                                                \
    X(431, MX_VAR_STAT_EEG35)                                                                                \
    X(432, MX_VAR_STAT_EEG36)                                                                                \
    X(433, MX_VAR_STAT_EEG37)                                                                                \
    X(434, MX_VAR_STAT_EEG38)                                                                                \
    X(435, MX_VAR_STAT_EEG39)                                                                                \
    X(436, MX_VAR_STAT_EEG_END)                                                                              \
    X(437, MX_STAT_EXTR_END)                                                                                 \
    X(438, MX_VAR_CORRELATION_VALUE)                                                                         \
    X(439, MX_VAR_CORRELATION_ENABLE)                                                                        \
    X(440, MX_VAR_CORRELATION_MEDIAN)                                                                        \
    X(441, MX_VAR_CORRELATION_TSTAT)                                                                         \
    X(442, MX_VAR_CORRELATION_TSHIFT1)                                                                       \
    X(443, MX_VAR_CORRELATION_TSHIFT2)                                                                       \
    X(444, MX_VAR_CORRELATION_TAUTO)                                                                         \
    X(445, MX_VAR_CORRELATION_SORT)                                                                          \
    X(446, MX_VAR_CORRELATION_X)                                                                             \
    X(447, MX_VAR_CORRELATION_Y)                                                                             \
    X(448, MX_VAR_CORRELATION_HIPASS)                                                                        \
    X(449, MX_VAR_CORRELATION_LOPASS)                                                                        \
    X(450, MX_VAR_CORRELATION_AVG)                                                                           \
    X(451, MX_VAR_CORRELATION_MAKE_T)                                                                        \
    X(452, MX_VAR_AUDIO_LEVEL)                                                                               \
    X(453, MX_VAR_AUDIO_LEVEL25)                                                                             \
    X(454, MX_VAR_AUDIO_SENSITIVITY)                                                                         \
    X(455, MX_FACE_ENABLE)                                                                                   \
    X(456, MX_FACE_QUALITY)                                                                                  \
    X(457, MX_FACE_SCALE)                                                                                    \
    X(458, MX_FACE_QUALITY_SIZE_MIN)                                                                         \
    X(459, MX_FACE_QUALITY_SIZE_MAX)                                                                         \
    X(460, MX_FACE_DRAW)                                                                                     \
    X(461, MX_FACE_MAX)                                                                                      \
    X(462, MX_FACE_INFO)                                                                                     \
    X(463, MX_FACE_INFO_DETECT)                                                                              \
    X(464, MX_FACE_INFO_DETECT_SAVE)                                                                         \
    X(465, MX_FACE_PATH)                                                                                     \
    X(466, MX_FACE_PATH2)                                                                                    \
    X(467, MX_FACE_MODE_SYNC)                                                                                \
    X(468, MX_VAR_STAT_CFG_SIN)                                                                              \
    X(469, MX_VAR_STAT_CFG_HISTFN)                                                                           \
    X(484, MX_VAR_CORE_MAX)                                                                                  \
    X(485, MX_VAR_THREADS_MAX)                                                                               \
    X(486, MX_VAR_APP_VER)                                                                                   \
    X(487, MX_VAR_LOG)

// The enum is unscoped and sits outside the namespace, so the names can be used without a prefix
// and convert to int by themselves, which lets them index the name table and be passed to the int
// parameters of the helpers below. The fixed underlying type int means that casting any int to
// MxVarId is well defined, even for a value with no enumerator such as 475. Such a cast checks
// nothing, so a number from outside still needs IsValidId.
enum MxVarId : int {
// Turns each list entry into one enumerator with an explicit value: X(4, MX_VAR_K) becomes
// MX_VAR_K = 4, with the comma included. Because the number comes from the list and not from the
// position, removing or moving an entry does not shift the ids of the others, and the jump from
// 469 to 484 needs no filler enumerators. The comma after the last entry is needed too, since
// MX_VAR_CNT follows it.
#define MX_VAR_ENUM_ENTRY(id, name) name = id,
    // Expands to 474 enumerators: ids 0 to 469 and 484 to 487. The compiler rejects a name that
    // appears twice in the list, but it accepts two names with the same id, since enumerators may
    // share a value. In that case the name table would keep the later name and the earlier one
    // could no longer be found by text, so a new entry needs an id that is not yet taken. The
    // START and END entries use up ids of their own like the rest.
    MX_VAR_TAG_LIST(MX_VAR_ENUM_ENTRY)
#undef MX_VAR_ENUM_ENTRY
        MX_VAR_CNT = 488,
    // The two closing values are written by hand and are not list entries. MX_VAR_CNT is the last
    // id plus one, 487 + 1 = 488, and counts the reserved ids too, so it is a bound for ids and
    // not the number of named variables. MX_VAR_ENGINE_END is one more, the highest index in the
    // name table. Adding an id of 488 or above means raising both, keeping them adjacent, because
    // the table is sized as MX_VAR_CNT + 2.
    MX_VAR_ENGINE_END = 489,
};

namespace mxvars {

// Tag names by id: entries 0-487 (empty text for the reserved ids), then the closing names "MX_VAR_CNT" and
// "MX_VAR_ENGINE_END".
struct TagTable {
    // Size 488 + 2 = 490, giving indexes 0 to 489, the last of which is MX_VAR_ENGINE_END. The
    // array is wrapped in a struct because a function cannot return a bare array, while a struct
    // holding one can be returned by value and so can be built in MakeTagTable. The table holds
    // pointers to string literals, which last for the whole run of the program: nobody has to free
    // them, and a pointer taken from here stays valid.
    const wchar_t* names[MX_VAR_CNT + 2];
};

// Builds the table in three steps whose order matters: fill each slot with empty text, overwrite
// the listed ids with their names, then set the two closing slots. Filling later would wipe the
// names. As it is constexpr and its result initialises a constexpr variable, the whole of it runs
// in the compiler, where a write outside the array is a build error and not a memory overwrite: a
// list entry with id 490 would not compile.
constexpr TagTable MakeTagTable() {
    // The braces set all 490 pointers to null at first. They are also required by the language:
    // before C++20 a constexpr function may not define a variable without initialising it, so
    // dropping them can break the build even though the next loop assigns each slot anyway.
    TagTable t{};
    // The reference is essential: with a plain auto the loop would assign to copies and leave the
    // slots null. After this pass no slot is null, which TagToId relies on when it reads the first
    // character of a name without testing the pointer. The slots that keep the empty text to the
    // end are the 14 reserved ids, 470 to 483, since neither the list nor the closing assignments
    // touch them.
    for (auto& n : t.names)
        n = L"";
// The # operator makes a string of the name as spelled in the list and ## puts the L prefix on it,
// so X(4, MX_VAR_K) becomes t.names[4] = L"MX_VAR_K"; as a wide literal. An operand of # is not
// macro-expanded, so the text stays equal to the spelling in the list. The macro writes to the
// local variable t and so has meaning just inside this function; it is undefined again right after
// use.
#define MX_VAR_TABLE_ENTRY(id, name) t.names[id] = L## #name;
    // Expands to one assignment per list entry, 474 in all, each placed by its id and not by its
    // position in the list. The enum above is generated from the same list, so
    // kTags.names[MX_VAR_LOG] is the text "MX_VAR_LOG" at index 487 without anyone keeping the two
    // in step. Renaming an entry changes the enumerator and its text together, so text stored
    // elsewhere under the old name would no longer be found by TagToId.
    MX_VAR_TAG_LIST(MX_VAR_TABLE_ENTRY)
#undef MX_VAR_TABLE_ENTRY
    t.names[MX_VAR_CNT] = L"MX_VAR_CNT";
    // Fills the last slot, 489, just as the assignment above fills 488. These two names are typed
    // out because the list does not contain them, so renaming either enumerator means editing its
    // string by hand as well. Both assignments come after the list, so an entry mistakenly given
    // id 488 or 489 would lose its name to the closing text without any error.
    t.names[MX_VAR_ENGINE_END] = L"MX_VAR_ENGINE_END";
    // Returned by value, which copies or directly constructs the array of pointers; the literals
    // themselves are not copied. At this point each of the 490 slots points to a terminated
    // string, either a name or the empty text, and this is what lets readers of the table skip
    // null tests.
    return t;
}

// Computed during compilation, so the table is already complete before any start-up code runs and
// may be used from the constructors of global objects. Being inline, it is a single object shared
// by all source files that include this header, not a copy in each. Being constexpr, it cannot be
// changed afterwards, so several threads can read it at once without a lock.
inline constexpr TagTable kTags = MakeTagTable();

// Range check for variable ids, used by TagName before it indexes the table. It can be evaluated
// at compile time, so a constant id can be tested in a static_assert. It also pairs with the
// failure value of TagToId: -1 is outside the range, so a failed look-up is caught by this same
// check without a special case.
inline constexpr bool IsValidId(int id) {
    // Accepts 0 to 487. The lower bound is needed because the parameter is signed: -1 would pass
    // the upper test alone and then index in front of the array. The reserved ids 470 to 483 pass,
    // so a true result says that the id is in range and not that it has a name. The closing values
    // 488 and 489 fail, although the name table has slots for them.
    return id >= 0 && id < MX_VAR_CNT;
}
// The matching check for the bank number. It is kept apart from IsValidId because the two ranges
// differ and both arguments are plain ints, so the compiler does not notice when they are swapped.
// With bank 3 and id 200 given in the wrong order, this function rejects 200; with bank 3 and id 5
// swapped, both checks still pass and the mistake goes unseen.
inline constexpr bool IsValidBank(int bank) {
    // Accepts 0 to 10. The comparison is strict because MX_BANK_CNT is a count and not the last
    // bank: 10 < 11 passes and 11 < 11 fails. Negative numbers are turned away by the first half,
    // which matters for a caller that uses the bank as an array index.
    return bank >= 0 && bank < MX_BANK_CNT;
}

// Name of a variable id 0-487; empty text for a reserved id, null outside 0-487.
inline const wchar_t* TagName(int id) {
    // The range test comes first, so the table is not touched for a bad id. Callers have two
    // different results to handle for "no name": TagName(475) is a pointer to empty text, while
    // TagName(-1) and TagName(488) are null and must not be handed to a string function that
    // expects text. The closing name in slot 488 is therefore not reachable here. The returned
    // pointer refers to a string literal, so it needs no release and must not be written through.
    return IsValidId(id) ? kTags.names[id] : nullptr;
}

// Id whose name equals tag exactly (case-sensitive, whole string), searching ids 0-487 and skipping unnamed
// entries; -1 when none matches or tag is null.
inline int TagToId(const wchar_t* tag) {
    // The null test must stand before the read of tag[0]. Empty text is turned away here as well,
    // so it cannot be taken for one of the reserved ids, whose table entries are also empty.
    // Together with TagName this makes a clean round trip: TagToId(TagName(4)) is 4, while
    // TagToId(TagName(475)) gets empty text and TagToId(TagName(500)) gets null, and both of those
    // give -1.
    if (tag == nullptr || tag[0] == L'\0')
        return -1;
    // A plain linear search from id 0 upwards: MX_VAR_K is found on the fifth step, MX_VAR_LOG on
    // the last of 488, and an unknown tag costs the full pass. Code that needs the same variable
    // often can look the id up once and keep it, since the table does not change. The bound is
    // MX_VAR_CNT and not the size of the array, so the two closing names are left out:
    // TagToId(L"MX_VAR_CNT") returns -1.
    for (int id = 0; id < MX_VAR_CNT; ++id) {
        // Indexing directly is fine here because the loop keeps id inside 0 to 487, so the range
        // check in TagName would add nothing. The pointer is never null thanks to the fill in
        // MakeTagTable, and that is why the next line can read name[0] at once.
        const wchar_t* name = kTags.names[id];
        // The test of the first character passes over reserved slots without calling wcscmp. The
        // comparison is by content, since the caller's text normally lies at a different address
        // from the literal even when the characters are equal. wcscmp reads up to the terminating
        // zero, so tag must be terminated. The whole string has to agree: "MX_VAR_N0" gives 6 and
        // does not match "MX_VAR_N0_RQST", which is 9. Names in the list are unique, so the first
        // match is also the sole one.
        if (name[0] != L'\0' && std::wcscmp(name, tag) == 0)
            return id;
    }
    // Reached when the whole range has been searched without a match, for instance with
    // "mx_var_k", where just the case differs, or with a trailing space in the tag. The value is
    // the same as for null or empty input, so a caller cannot tell the two situations apart from
    // the result. Because 0 is a real id, MX_VAR_ENGINE_START, success has to be tested with >= 0
    // or IsValidId and not by treating the result as true or false.
    return -1;
}

} // namespace mxvars
