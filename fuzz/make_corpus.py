#!/usr/bin/env python3
"""Writes the seed corpus of the f05 fuzz target into fuzz/corpus/.

Each seed is a scene framed as fuzz_run.h describes: optionally a command
line (the mark, a count, one byte per argument word), then four header
bytes, the F05 bytes, and optionally the separator and an old F05quelt.xyz.
Run from anywhere; the corpus is small and committed.
"""
import bz2
import gzip
import lzma
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
SEPARATOR = b"\n@@F05quelt.xyz@@\n"
CORPUS = HERE / "corpus"
COMMAND_LINE_MARK = b"@@argv@@"
# As kArgumentWords in fuzz_run.h, in its order.
WORDS = ["--xyz", "-", "F05", "F05quelt.xyz", "--", "--help", "-h", "--version", "--bogus",
         "other.xyz", "input.f05", "absent.f05", "/dev/null", "-x", "odd\x1b\xc2\x9bname", "--all",
         "--last", "--codata", "--frame", "2", "-2"]


def command(*words):
    return COMMAND_LINE_MARK + bytes([len(words)] + [WORDS.index(w) for w in words])


WIDE_COMMAND_LINE_MARK = b"@@args@@"
# As kMoreArgumentWords in fuzz_run.h, in its order, after WORDS.
MORE_WORDS = [b'in put "quoted" back\\slash.f05', b"\xe2\x80\xaefed.50f",
              b"\xe2\x81\xa6iso\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c.f05", b"bad\xff\xfeutf8\xe9.f05",
              b"caf\xc3\xa9-\xe6\x97\xa5\xe6\x9c\xac.f05", b"-dash.f05", b"sub/dir/F05", b"F05QUELT.XYZ",
              b"long-" + b"0123456789" * 24 + b".f05"]
STANDARD_INPUT_CLOSED, STANDARD_OUTPUT_CLOSED, STANDARD_ERROR_CLOSED, STANDARD_INPUT_DIRECTORY = 1, 2, 4, 8


def wide(streams, *words):
    """A command line of both tables of words, and the standard streams."""
    table = [w.encode("latin-1") for w in WORDS] + MORE_WORDS
    indices = [table.index(w if isinstance(w, bytes) else w.encode("latin-1")) for w in words]
    return WIDE_COMMAND_LINE_MARK + bytes([streams, len(words)] + indices)


OPTIONS_COMMAND_LINE_MARK = b"@@opts@@"
# As kOptionWords in fuzz_run.h, in its order, after WORDS and MORE_WORDS.
OPTION_WORDS = ["-o", "--output", "--output=other.xyz", "--keep-going", "--report", "json", "json:report.json",
                "json:-", "--report=json", "--report=json:report.json", "--frame=1", "--frame=-1", "--frame=1025",
                "--frame=-1030", "1", "-1", "1025", "dir", "dir/", "--frame=0", "--report=xml", "json:",
                "--output=-", "-1030"]
COMPRESSIONS = {"gzip": 1, "xz": 2, "bzip2": 3, "zstd": 4}


def options(*words, streams=0, compression=None):
    """A command line of all three tables of words, the standard streams
    and how the inputs are compressed."""
    table = [w.encode("latin-1") for w in WORDS] + MORE_WORDS + [w.encode() for w in OPTION_WORDS]
    indices = [table.index(w if isinstance(w, bytes) else w.encode("latin-1")) for w in words]
    assert len(indices) <= 15
    packed = streams | COMPRESSIONS.get(compression, 0) << 4
    return OPTIONS_COMMAND_LINE_MARK + bytes([packed, len(words)] + indices)


REPEAT_MARK = b"@@rep@@"


def repeat(count, pattern):
    """The pattern count times, as the framing writes it short."""
    return REPEAT_MARK + count.to_bytes(2, "little") + pattern + REPEAT_MARK


def header(scene=0, fault_kind=0, fault_call=0, limit=0):
    return bytes([scene, fault_kind, fault_call, limit])


def coordinate(x, y, z, tag):
    return (x.rjust(20) + y.rjust(20) + z.rjust(20) + str(tag).rjust(5) + "\r\n").encode()


TERMINATOR = coordinate("0.0000000000D+00", "0.0000000000D+00", "0.0000000000D+00", 0)

SMALL = (b" SMALL TEST MOLECULE\r\n RHF\r\n NATOMS =    3\r\n ------------\r\n"
         b"       6         1         8\r\n TOTAL ENERGY = -1.0\r\n"
         + coordinate("0.1000000000D+01", "0.0000000000D+00", "-0.1000000000D+01", 1)
         + coordinate("0.2000000000D+01", "0.1000000000D+01", "0.0000000000D+00", 2)
         + coordinate("0.0000000000D+00", "-0.2000000000D+01", "0.1000000000D+01", 3)
         + TERMINATOR + b" END\r\n")


def large(atoms, others):
    text = b" LARGE\r\n RHF\r\n N\r\n --\r\n"
    for i in range(0, atoms, 8):
        text += b"       6  " * min(8, atoms - i) + b"\r\n"
    for i in range(others):
        text += b" OTHER RECORD %d %s\r\n" % (i, b"." * 50)
    for i in range(1, atoms + 1):
        text += coordinate("0.%010dD+01" % (i * 7919 % 10**9), "-0.%010dD+00" % (i * 104729 % 10**9),
                           "0.5000000000D+00", i)
    return text + TERMINATOR


def zstd_frame(data):
    """A zstd frame of raw blocks, as the format defines it: made here, so
    that the corpus needs no zstd tool to be written again."""
    assert 256 <= len(data) < 65536 + 256
    frame = b"\x28\xb5\x2f\xfd" + bytes([0x60]) + struct.pack("<H", len(data) - 256)
    for start in range(0, len(data), 1 << 17):
        piece = data[start:start + (1 << 17)]
        last = start + len(piece) == len(data)
        frame += struct.pack("<I", len(piece) << 3 | last)[:3] + piece
    return frame


def compressed_forms(data):
    """The data in every compressed format the converter reads."""
    return {"gzip": gzip.compress(data, mtime=0), "xz": lzma.compress(data),
            "bzip2": bz2.compress(data), "zstd": zstd_frame(data)}


def main():
    example = (HERE.parent / "examples" / "F05").read_bytes()
    seeds = {
        "example": header() + example,
        "example_old_output": header() + example + SEPARATOR + b"old\r\n" * 40,
        "example_old_read_only": header(scene=2) + example + SEPARATOR + b"old\r\n",
        "example_old_write_only": header(scene=3) + example + SEPARATOR + b"old\r\n",
        "example_input_write_only": header(scene=4) + example,
        "example_through_environment": header(scene=8) + example,
        "example_fifo": header(scene=16) + example,
        "terminal_console_locator_miss": header(scene=1 << 5) + SMALL.replace(b"    1\r\n", b"    7\r\n", 1),
        "console_full_empty_input": header(scene=2 << 5) + b"",
        "console_limited_locator_miss": header(scene=3 << 5, limit=30) + b"no signature\r\n",
        "example_output_capacity": header(scene=128, limit=40) + example,
        "small": header() + SMALL,
        "small_lf_only": header() + SMALL.replace(b"\r\n", b"\n"),
        "small_sub_after_block": header() + SMALL + b"\x1a trailing bytes never read\r\n",
        "small_sub_inside_block": header() + SMALL.replace(b"    2\r\n", b"  \x1a 2\r\n"),
        "small_lone_cr": header() + SMALL.replace(b" RHF\r\n", b" R\rHF\r\n"),
        "small_long_line": header() + SMALL.replace(b" RHF\r\n", b" " + b"L" * 1500 + b"\r\n"),
        "small_e_exponent": header() + SMALL.replace(b"D+01", b"E+01"),
        "small_q_exponent": header() + SMALL.replace(b"D+01", b"Q+01", 2),
        "small_letters_in_field": header() + SMALL.replace(b"0.2000000000D+01", b"0.20000x0000D+01"),
        "small_no_terminator": header() + SMALL.replace(TERMINATOR, b""),
        "small_tag_2_first": header() + SMALL.replace(b"    1\r\n", b"    2\r\n", 1),
        "small_tag_11": header() + SMALL.replace(b"    1\r\n", b"   11\r\n", 1),
        "small_unknown_elements": header() + SMALL.replace(b"       6         1         8",
                                                             b"       0       111        -1"),
        "small_overflowing_coordinate": header() + SMALL.replace(b"0.2000000000D+01", b"0.2000000000D+04"),
        "miss_blank_last": header() + b" A\r\n B\r\n C\r\n D\r\n       1\r\n\r\n",
        "empty": header(),
        "large_two_blocks": header() + large(300, 60),
    }
    # Command lines: the options, names and "-" on either side.
    command_lines = {
        "xyz": ("--xyz",),
        "xyz_to_standard_output": ("--xyz", "F05", "-"),
        "standard_input_to_other": ("-", "other.xyz"),
        "standard_streams_both": ("-", "-"),
        "fixed_to_standard_output": ("F05", "-"),
        "help": ("--help",),
        "help_short_after_names": ("F05", "-h"),
        "version": ("--version",),
        "unknown_option": ("--bogus",),
        "unknown_short_option": ("-x",),
        "three_names": ("F05", "other.xyz", "input.f05"),
        "control_bytes_in_a_name": ("odd\x1b\xc2\x9bname",),
        "options_ended": ("--", "--help"),
        "same_name_twice": ("F05", "F05"),
        "old_output_as_input": ("F05quelt.xyz", "other.xyz"),
        "input_absent_named": ("absent.f05",),
        "to_the_null_device": ("--xyz", "F05", "/dev/null"),
        "all_without_xyz": ("--all",),
        "all_and_last": ("--xyz", "--all", "--last"),
        "codata_to_standard_output": ("--xyz", "--codata", "F05", "-"),
    }
    for name, words in command_lines.items():
        seeds["command_" + name] = command(*words) + header() + example + SEPARATOR + b"old\r\n"
    # Two coordinate blocks: frames with --all, the second alone with --last.
    second_block = SMALL[SMALL.index(b"    0.1000000000D+01"):]
    for name, words in {"all_frames": ("--xyz", "--all"), "last_block": ("--last",),
                        "last_block_xyz": ("--xyz", "--last", "-", "-")}.items():
        seeds["command_" + name] = command(*words) + header() + SMALL + second_block
    seeds["command_version_standard_output_full"] = command("--version") + header(scene=2 << 5)
    seeds["command_help_standard_output_limited"] = command("--help") + header(scene=3 << 5, limit=90)
    seeds["command_data_on_limited_standard_output"] = (command("--xyz", "-", "-") + header(scene=3 << 5, limit=60)
                                                        + SMALL)
    # Compressed inputs: each format whole, cut short, with a byte changed,
    # and two blocks for --all.
    for name, data in compressed_forms(example).items():
        seeds["compressed_" + name] = header() + data
        seeds["compressed_%s_cut" % name] = header() + data[:len(data) // 2]
        damaged = bytearray(data)
        damaged[len(damaged) // 2] ^= 0x20
        seeds["compressed_%s_damaged" % name] = header() + bytes(damaged) + SEPARATOR + b"old\r\n"
    for name, data in compressed_forms(SMALL + second_block).items():
        seeds["compressed_%s_all_frames" % name] = command("--xyz", "--all") + header() + data
    unusual = ["input_absent", "input_directory", "output_directory", "output_null_device",
               "output_full_device", "input_null_device", "output_is_input"]
    for number, name in enumerate(unusual, start=1):
        seeds["unusual_" + name] = header(fault_kind=number << 3) + SMALL
    # A fault at each of the first calls of a good run, of every kind.
    for call in range(1, 25):
        for kind in (0, 1, 2):
            seeds["fault_call%02d_kind%d" % (call, kind)] = header(fault_kind=kind, fault_call=call) + SMALL
    # Large files in a few bytes: a block of more atoms than the output
    # holds, and more blocks than --all goes straight back to.
    head = SMALL[:SMALL.index(b"    0.1000000000D+01")]
    one_atom = coordinate("0.1000000000D+01", "0.0000000000D+00", "-0.1000000000D+01", 1)
    seeds["repeat_too_many_atoms"] = header() + head + repeat(1000, one_atom) + TERMINATOR
    seeds["repeat_999_atoms_xyz"] = command("--xyz") + header() + head + repeat(999, one_atom) + TERMINATOR
    one_atom_head = head.replace(b"       6         1         8\r\n", b"       6\r\n")
    for name, words in {"all": ("--xyz", "--all"), "last": ("--last",), "last_xyz": ("--xyz", "--last"),
                        "plain": ()}.items():
        seeds["repeat_1030_blocks_" + name] = ((command(*words) if words else b"") + header() + one_atom_head
                                               + repeat(1030, one_atom + TERMINATOR) + b" END\r\n")
    seeds["repeat_later_block_too_many_atoms"] = (command("--xyz", "--all") + header() + SMALL
                                                  + repeat(1000, one_atom) + TERMINATOR)
    # Names users give files, as the input, the output and both.
    for number, name in enumerate(MORE_WORDS):
        seeds["name_%d_as_input_xyz" % number] = wide(0, "--xyz", name, "-") + header() + example
        seeds["name_%d_as_output" % number] = wide(0, "--", "F05", name) + header() + SMALL
    seeds["name_dash_after_options_end"] = wide(0, "--xyz", "--", b"-dash.f05", "other.xyz") + header() + SMALL
    # Standard streams closed when the run started, standard input a directory.
    seeds["streams_output_closed_reports"] = wide(STANDARD_OUTPUT_CLOSED) + header() + b"no signature\r\n"
    seeds["streams_output_closed_data_asked"] = wide(STANDARD_OUTPUT_CLOSED, "--xyz", "F05", "-") + header() + SMALL
    seeds["streams_output_closed_help"] = wide(STANDARD_OUTPUT_CLOSED, "--help") + header()
    seeds["streams_errors_closed_console_there"] = (wide(STANDARD_ERROR_CLOSED, "--xyz", "F05", "-") + header()
                                                    + SMALL.replace(b"    2\r\n", b"    7\r\n", 1))
    seeds["streams_errors_closed_usage_error"] = wide(STANDARD_ERROR_CLOSED, "--bogus") + header()
    seeds["streams_all_closed"] = wide(7, "-", "other.xyz") + header() + SMALL
    seeds["streams_input_closed"] = wide(STANDARD_INPUT_CLOSED, "--xyz", "-", "-") + header() + SMALL
    seeds["streams_input_directory"] = wide(STANDARD_INPUT_DIRECTORY, "-", "other.xyz") + header() + SMALL
    # Frames by number, many inputs into one file, summaries, and inputs
    # the run compresses itself, each against its twin without.
    two_blocks = SMALL + second_block
    many_blocks = one_atom_head + repeat(1030, one_atom + TERMINATOR) + b" END\r\n"
    option_lines = {
        "frame_1": (("--xyz", "--frame", "1"), two_blocks),
        "frame_equals_minus_1": (("--xyz", "--frame=-1", "F05", "-"), two_blocks),
        "frame_fixed_2": (("--frame", "2"), two_blocks),
        "frame_1025": (("--xyz", "--frame=1025"), many_blocks),
        "frame_minus_1030": (("--xyz", "--frame", "-1030", "-", "-"), many_blocks),
        "frame_beyond": (("--xyz", "--frame", "1025"), two_blocks),
        "frame_0": (("--frame=0",), two_blocks),
        "output_one_input": (("--xyz", "-o", "other.xyz", "F05"), two_blocks),
        "output_many_inputs": (("--xyz", "--all", "-o", "other.xyz", "F05", "-", "dir"), two_blocks),
        "output_to_standard_output": (("--xyz", "--output=-", "F05", "dir/"), SMALL),
        "output_keep_going": (("--xyz", "--keep-going", "-o", "other.xyz", "F05", "absent.f05", "dir"), SMALL),
        "output_all_fail": (("--xyz", "--keep-going", "--output=other.xyz", "absent.f05", "-x"), SMALL),
        "output_fixed_one_input": (("-o", "other.xyz", "F05"), SMALL),
        "output_fixed_two_inputs": (("-o", "other.xyz", "F05", "dir"), SMALL),
        "output_is_an_input": (("--xyz", "-o", "F05", "dir", "F05"), SMALL),
        "output_twice": (("--output=other.xyz", "-o", "other.xyz", "F05"), SMALL),
        "output_value_missing": (("--xyz", "-o"), SMALL),
        "output_many_data_problem": (("--xyz", "--last", "-o", "F05quelt.xyz", "dir", "F05"),
                                     SMALL.replace(b"    2\r\n", b"    7\r\n", 1)),
        "output_many_names": (("--xyz", "-o", "other.xyz", "--", "-dash.f05", b"\xe2\x80\xaefed.50f", "sub/dir/F05"),
                              SMALL),
        "report_json": (("--report", "json"), SMALL),
        "report_data_problem": (("--xyz", "--report=json", "F05", "-"), SMALL.replace(b"    1\r\n", b"    7\r\n", 1)),
        "report_file_many": (("--xyz", "--report=json:report.json", "-o", "other.xyz", "F05", "dir"), SMALL),
        "report_standard_output": (("--report", "json:-", "--xyz", "F05", "-"), SMALL),
        "report_unknown_form": (("--report=xml",), SMALL),
        "report_empty_file": (("--report", "json:"), SMALL),
        "too_many_atoms_many_inputs": (("--xyz", "--keep-going", "-o", "other.xyz", "F05", "dir"),
                                       head + repeat(1000, one_atom) + TERMINATOR),
    }
    for name, (words, data) in option_lines.items():
        seeds["options_" + name] = options(*words) + header() + data + SEPARATOR + b"old\n"
    for format in COMPRESSIONS:
        seeds["compressing_%s_plain" % format] = options(compression=format) + header() + example
        seeds["compressing_%s_all_frames" % format] = (options("--xyz", "--all", compression=format) + header()
                                                       + two_blocks)
        seeds["compressing_%s_standard_input" % format] = (options("-", "other.xyz", compression=format)
                                                           + header() + SMALL)
        seeds["compressing_%s_many_inputs" % format] = (options("--xyz", "--last", "-o", "other.xyz", "F05", "-",
                                                                "dir", compression=format) + header() + two_blocks)
        seeds["compressing_%s_fifo" % format] = (options("--xyz", "--frame=-1", compression=format)
                                                 + header(scene=16) + two_blocks)
    seeds["compressing_xz_1030_blocks"] = options("--xyz", "--last", compression="xz") + header() + many_blocks
    CORPUS.mkdir(exist_ok=True)
    for old in CORPUS.iterdir():
        old.unlink()
    for name, data in seeds.items():
        (CORPUS / name).write_bytes(data)
    print("%d seeds in %s" % (len(seeds), CORPUS))
    write_layout_seeds()


LAYOUT_CORPUS = HERE / "layout" / "corpus"


def layout_seed(layout, values=(), width=0, digits=0, column=0, field=b""):
    """A seed of the layout target, framed as layout_run.h describes."""
    data = layout + b"\n"
    for value in values:
        if isinstance(value, int):
            data += b"\x00" + struct.pack("<i", value)
        elif isinstance(value, float):
            data += b"\x01" + struct.pack("<d", value)
        else:
            data += b"\x02" + bytes([len(value)]) + bytes(c - 32 for c in value)
    return data + b"\xff" + bytes([width, digits, column]) + field


def write_layout_seeds():
    coordinates = (1.5, -25.0, 0.3, 12)
    seeds = {
        "coordinate_record": layout_seed(b"(3D20.10,I5)", coordinates, 20, 10, 0, b"    0.1234567890D+01"),
        "coordinate_record_written": layout_seed(b"(3F20.10,I5)", coordinates, 5, 0, 15, b" " * 60 + b"   12"),
        "header_record": layout_seed(b"(5A)", (b"WATER", b" GEOM", b"ETRY ", b"AND  ", b"ATOMS"), 5, 0, 0, b"HELLO"),
        "atomic_numbers": layout_seed(b"(5X,I3,7(7X,I3))", tuple(range(1, 17)), 3, 0, 1, b"       8"),
        "count_line": layout_seed(b"(2X,I4)", (3,), 4, 0, 0, b"   3"),
        "atom_line": layout_seed(b"(2X,I4,1X,A2,2X,3(2X,F10.6))", (1, b"C ", 0.529177, 0.0, -0.529177),
                                 10, 6, 3, b"  0.529177"),
        "reversion_to_the_last_group": layout_seed(b"(I3,2(F8.3,A4),I2)", (7, 1.25, b"ab", 2.5, b"cd", 9, 3.75, b"ef"),
                                                   8, 3, 0, b"   1.250"),
        "lower_case_and_blanks": layout_seed(b" ( i 3 , 2 x , f 10 . 4 ) ", (42, 3.14159), 10, 4, 0, b"    3.1416"),
        "no_outer_parentheses": layout_seed(b"2X,3A5,I6", (b"abcdefg", b"h", b"", -12345), 6, 0, 0, b"-12345"),
        "character_as_wide_as_its_item": layout_seed(b"(A,1X,A)", (b"left", b"right"), 0, 0, 0, b""),
        "values_too_wide": layout_seed(b"(I2,F5.3,A2)", (12345, 123456.75, b"toolong"), 2, 0, 0, b"**"),
        "not_a_number_and_infinity": layout_seed(b"(2F8.2)", (float("nan"), float("-inf")), 8, 2, 0, b"     nan"),
        "large_and_small_reals": layout_seed(b"(F255.2,F255.250)", (1e250, 1.5e-200), 255, 250, 0, b"0." + b"0" * 199 + b"15"),
        "field_beyond_the_record": layout_seed(b"(1000X,I255)", (1,), 255, 0, 255, b"1"),
        "d_field_written": layout_seed(b"(D10.3)", (1.0,), 10, 3, 0, b"1.000D+00"),
        "integer_into_a_real_field": layout_seed(b"(F10.3)", (1,), 10, 3, 0, b"  12345678"),
        "no_field_at_all": layout_seed(b"(5X)", (1,), 1, 0, 0, b"5"),
        "group_without_a_field": layout_seed(b"(3(2X),I3)", (1, 2), 3, 0, 0, b"  -"),
        "largest_counts": layout_seed(b"(65535(I1),65535X)", (1, 2, 3), 1, 0, 0, b"+"),
        "nested_groups": layout_seed(b"(2(3(2(I2,A1))))", (1, b"a", 2, b"b", 3, b"c"), 2, 0, 0, b" 9"),
        "too_many_elements": layout_seed(b"(" + b",".join([b"I1"] * 40) + b")", (1,), 1, 0, 0, b"1"),
        "malformed_width_0": layout_seed(b"(I0)", (1,), 0, 0, 0, b""),
        "malformed_open_group": layout_seed(b"(3(I2,F4.1)", (1, 1.0), 4, 1, 0, b" 1.5"),
        "malformed_count_too_large": layout_seed(b"(65536I1)", (1,), 1, 0, 0, b"1"),
        "empty_layout": layout_seed(b"", (1,), 0, 0, 0, b""),
        "real_field_exponents": layout_seed(b"(D20.10)", (), 20, 10, 0, b"   -0.1234567890Q-99"),
        "real_field_implied_digits": layout_seed(b"(D8.3)", (), 8, 3, 0, b"  1234 5"),
        "real_field_malformed": layout_seed(b"(D8.3)", (), 8, 3, 0, b"1.2.3e+4"),
        "integer_field_out_of_range": layout_seed(b"(I12)", (), 12, 0, 0, b" 99999999999"),
        "integer_field_blanks": layout_seed(b"(I6)", (), 6, 0, 0, b" - 1 2"),
        "many_digits": layout_seed(b"(F40.30)", (0.1, 2.0 / 3.0), 40, 30, 0, b"0.1000000000000000055511151231257827"),
    }
    LAYOUT_CORPUS.mkdir(parents=True, exist_ok=True)
    for old in LAYOUT_CORPUS.iterdir():
        old.unlink()
    for name, data in seeds.items():
        (LAYOUT_CORPUS / name).write_bytes(data)
    print("%d seeds in %s" % (len(seeds), LAYOUT_CORPUS))


if __name__ == "__main__":
    main()
