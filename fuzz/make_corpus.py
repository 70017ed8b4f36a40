#!/usr/bin/env python3
"""Writes the arrival fuzzer's seed corpus: real transfers and messages, framed as fuzz_arrivals reads them.

Run from anywhere: python3 fuzz/make_corpus.py. Existing seeds of the same name are replaced; other
files in fuzz/corpus (reproducers added by hand) are left alone.
"""
import pathlib

RANDOM_ON, OLD_LIST, HOURGLASS, DRAW = 1, 2, 4, 8
ALL_BYTES = bytes(range(256))


def frame(flags, arrivals):
    out = bytearray([flags])
    for a in arrivals:
        if len(a) < 255:
            out.append(len(a))
        else:
            out += bytes([255, len(a) & 0xFF, len(a) >> 8])
        out += a
    return bytes(out)


SEEDS = {
    # Whole lists.
    "list_start_then_last": (HOURGLASS, [b"START", b"alpha.mp3\r\nbeta.mp3\r\ngamma.mp3END"]),
    "list_first_then_end": (HOURGLASS, [b"STARTalpha.mp3\r\nbeta.mp3", b"END"]),
    "list_three_pieces": (HOURGLASS, [b"STARTa", b"\r\nb", b"END"]),
    "list_middle_pieces": (DRAW, [b"START", b"one\r\ntw", b"o\r\nthr", b"ee\r\n", b"END"]),
    "list_empty": (OLD_LIST | HOURGLASS, [b"START", b"END"]),
    "list_empty_first_entry": (0, [b"START\r\nfirst", b"END"]),
    "list_no_empty_last_entry": (0, [b"STARTa\r\nb\r\n", b"END"]),
    "list_empty_lines_between": (0, [b"STARTa\r\n\r\n\r\nb", b"END"]),
    "list_cr_only": (0, [b"STARTa\rb\rc", b"END"]),
    "list_cr_only_ends": (0, [b"START\r\r\r", b"END"]),
    "list_crlf_split_over_pieces": (0, [b"STARTa\r", b"\nb\r", b"END"]),
    "list_lone_lf_kept": (DRAW, [b"STARTa\nb\r\nc\n", b"\n\r\nd", b"END"]),
    "list_duplicates": (0, [b"STARTsame\r\nsame\r\nsame", b"END"]),
    "list_spaces_kept": (0, [b"START  lead\r\ntrail  \r\n\tTab", b"END"]),
    "list_two_in_a_row": (0, [b"STARTfirst", b"END", b"STARTsecond\r\nlist", b"END"]),
    "list_one_byte_per_arrival": (0, [b"START"] + [bytes([c]) for c in b"ab\r\ncd"] + [b"END"]),
    "list_long_entries": (DRAW, [b"START" + b"x" * 300 + b"\r\n" + b"y" * 700, b"z" * 400 + b"END"]),
    # Past the fuzz build's limits (20000 bytes, 100 entries), then a list that fits.
    "list_past_size_limit": (OLD_LIST | HOURGLASS, [b"START" + b"n" * 200, b"\r\n".join([b"m" * 1000] * 20),
                                                    b"ignoredEND", b"STARTok", b"END"]),
    "list_past_entry_limit": (OLD_LIST | HOURGLASS, [b"START" + b"\r" * 60, b"\r" * 40, b"\n\r", b"END",
                                                     b"START\r" * 2, b"END"]),
    "list_all_byte_values": (DRAW, [b"START" + ALL_BYTES, ALL_BYTES, b"END"]),
    "list_nul_bytes": (DRAW, [b"START\x00\r\na\x00b", b"\x00END"]),
    "list_high_bytes": (DRAW, [b"START\x80\x81\x8d\x8f\x90\x9d\x9f\r\n\xa0\xff", b"END"]),
    # Names and titles in UTF-8 and in other forms.
    "list_utf8_scripts": (DRAW, [b"START" + "Café del Mar – Ünïcödé.wav\r\n日本語のうた.wav\r\nКино.mp3\r\n"
                                  "أغنية.flac\r\n🎵.ogg".encode(), b"END"]),
    "list_utf8_broken_forms": (DRAW, [b"START\xc0\xaf\r\n\xe0\x80\xaf\r\n\xed\xa0\x80\r\n\xf4\x90\x80\x80\r\n"
                                       b"\xc3\xa9 \xe9\r\nabc\xe6\x97\r\n\xf0\x9f\x8e", b"END"]),
    "list_entry_past_the_shown_part": (DRAW, [b"START" + b"a" * 8191 + "日本".encode() + b"\r\n"
                                               + "é".encode() * 5000 + b"\xff", b"\r\nshortEND"]),
    "title_utf8": (0, [b"CODE_11" + "日本語 – Café".encode(), b"CODE_11caf\xc3\xa9 \xe9"]),
    "title_past_the_shown_part": (0, [b"CODE_11" + b"t" * 8190 + "€".encode()]),
    # Start and end markers in odd places.
    "start_and_end_in_one_arrival": (OLD_LIST | HOURGLASS, [b"STARTxEND"]),
    "start_and_end_then_last": (OLD_LIST, [b"STARTxEND", b"yEND"]),
    "first_piece_restarts": (0, [b"STARTold\r\nhalf", b"STARTnew\r\nlist", b"END"]),
    "start_end_then_restart": (OLD_LIST, [b"STARTxEND", b"STARTa\r\nb", b"END"]),
    "end_inside_middle": (0, [b"START", b"ENDx", b"xEN", b"D\r\nEND"]),
    "startend_word": (0, [b"STARTEND", b"END"]),
    "idle_middle_and_last": (OLD_LIST | HOURGLASS, [b"while idle\r\n", b"last while idleEND", b"END"]),
    "idle_end_only": (OLD_LIST, [b"END"]),
    "lower_case_start": (0, [b"start", b"a\r\nb", b"END", b"STARTc", b"end", b"END"]),
    # Messages, alone and inside transfers.
    "title": (0, [b"CODE_11Some Artist - Some Song"]),
    "title_empty": (0, [b"CODE_11"]),
    "title_with_line_end": (0, [b"CODE_11first\r\nsecond"]),
    "title_markup": (0, [b"CODE_11<b>x</b><img src=x>"]),
    "title_all_byte_values": (0, [b"CODE_11" + ALL_BYTES]),
    "title_then_message_glued": (0, [b"CODE_11xCODE_12", b"CODE_11yCODE_13true"]),
    "title_then_ended_mended": (0, [b"CODE_11t05CODE_12", b"CODE_11CODE_12", b"CODE_11CODE_12\r\n", b"CODE_112"]),
    "title_between_pieces": (OLD_LIST | HOURGLASS, [b"STARTone\r\n", b"CODE_11Now playing", b"two\r\nEND"]),
    "title_lower_case": (0, [b"code_11not a title", b"START", b"code_11x", b"END"]),
    "title_short_prefix": (0, [b"CODE_1", b"CODE_", b"CODE_11"]),
    "track_ended": (0, [b"CODE_12"]),
    "track_ended_with_crlf": (0, [b"START", b"CODE_12\r\n", b"END"]),
    "track_ended_during_transfer": (0, [b"STARTa", b"CODE_12", b"\r\nb", b"END"]),
    "track_ended_flood": (0, [b"CODE_12"] * 40),
    "random_words": (0, [b"CODE_13true", b"CODE_13FALSE", b"CODE_13TrUe", b"CODE_13fAlSe"]),
    "random_numbers": (0, [b"CODE_131", b"CODE_130", b"CODE_13-1", b"CODE_130.0", b"CODE_132.5",
                           b"CODE_13.5", b"CODE_131E3", b"CODE_13+0e-7"]),
    "random_radix": (0, [b"CODE_13&H1F", b"CODE_13&h0", b"CODE_13&O17", b"CODE_13&o00"]),
    "random_blanks": (0, [b"CODE_13 1 ", b"CODE_13\t0\r\n", b"CODE_13\x0btrue\x0c"]),
    "random_unreadable_on": (RANDOM_ON, [b"CODE_13", b"CODE_13yes", b"CODE_131e", b"CODE_13&",
                                         b"CODE_130x10", b"CODE_13.", b"CODE_13\xa01"]),
    "random_unreadable_off": (0, [b"CODE_13on", b"CODE_13--1", b"CODE_13&H", b"CODE_13tru e"]),
    "random_during_transfer": (0, [b"STARTa", b"CODE_131", b"b", b"CODE_13false", b"END"]),
    "everything_once": (OLD_LIST | RANDOM_ON | HOURGLASS,
                        [b"CODE_11Title", b"STARTx\r", b"\ny", b"CODE_12", b"CODE_130", b"z\rEND",
                         b"stray", b"strayEND", b"CODE_11"]),
}


def main():
    corpus = pathlib.Path(__file__).resolve().parent / "corpus"
    corpus.mkdir(exist_ok=True)
    for name, (flags, arrivals) in SEEDS.items():
        (corpus / name).write_bytes(frame(flags, arrivals))
    print(f"{len(SEEDS)} seeds in {corpus}")


if __name__ == "__main__":
    main()
