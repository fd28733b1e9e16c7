"""The Python package as a host: requests, items, dictionary, sources, instances, errors."""
import concurrent.futures
import io
import os
import subprocess
import sys

import pytest

import koravel
from koravel import bestfit

ESC = "\x1b"
WORDS = koravel.IT_MESSAGE | koravel.IT_WORD | koravel.IT_BOOKMARK | koravel.IT_PARAM | koravel.IT_PAUSE


def run(text, **settings):
    with koravel.Module(**settings) as module:
        messages = list(module.messages(text))
        assert module.blocks[0] > 0  # the instance keeps its records between texts
    return messages


def test_typical_request():
    messages = run("Il part. Elle reste.")
    assert [(m.number, m.text, m.raw, m.class_, m.flags, m.speaker) for m in messages] == [
        (1, "Il part.", b"Il part.", "text", 0x101, None),
        (2, "Elle reste.", b"Elle reste.", "text", 0x101, None)]
    first, second = (m.items for m in messages)
    assert first == (koravel.Item("message", 1, 0, 9, 0, 8, 0x101, "text"),)
    assert (second[0].in_pos, second[0].in_len, second[0].out_pos, second[0].out_len) == (9, 11, 8, 11)
    assert messages[0].counts == ((0, 1),)


def test_items_and_spans():
    text = ESC + "\\rate=5\\Il part." + ESC + "N12 Elle" + ESC + "\\pau=500\\ reste." + \
        ESC + "\\spk=F3\\ Bonjour."
    data = bestfit.encode(text)
    messages = run(text, mask=WORDS)
    kinds = [(i.type, i.meaning) for m in messages for i in m.items if i.type != "message"]
    assert ("param", "rate 5") in kinds and ("bookmark", "bookmark 12") in kinds
    assert ("pause", "pause 500") in kinds
    words = []
    for m in messages:
        head = m.items[0]
        for item in m.items:
            if item.type == "word":
                # The output span lies in the message text, the input span in the input.
                start = item.out_pos - head.out_pos
                words.append(m.raw[start:start + item.out_len])
                assert data[item.in_pos:item.in_pos + item.in_len] == m.raw[start:start + item.out_len]
        assert sum(n for _, n in m.counts) == len(m.items)
    assert words == [b"Il", b"part.", b"Elle", b"reste.", b"Bonjour."]
    assert messages[-1].speaker == koravel.Speaker("female", 3)
    assert messages[-1].meaning == "text, speaker female 3"


def test_dictionary_function_and_mapping():
    asked = []

    def lookup(token):
        asked.append(token)
        return {"kg": "kilogrammes", "M.": "monsieur"}.get(token)

    text = "Il porte 5 Kg. M. Durand rit."
    by_function = run(text, dictionary=lookup)
    assert "Kg" in asked and "kg" in asked       # tried as written, then in lower case
    by_mapping = run(text, dictionary={"kg": "kilogrammes", "M.": "monsieur"})
    assert [m.text for m in by_function] == [m.text for m in by_mapping]
    joined = " ".join(m.text for m in by_function)
    assert "5 Kilogrammes." in joined and "Monsieur Durand" in joined  # capitals kept
    # A token written with a capital gives an answer with a capital.
    assert run("Mme Durand. mme Roy.", dictionary={"mme": "madame"})[0].text == "Madame Durand. madame Roy."
    # A bytes answer is Windows-1252 already; the host set spells the ligature out.
    assert run("Un bœuf.", dictionary={"bœuf": b"b\x9cuf gras"})[0].text == "Un boeuf gras."


def test_dictionary_errors_are_raised_and_the_instance_goes_on():
    def broken(token):
        raise LookupError("no dictionary for " + token)

    with koravel.Module(dictionary=broken) as module:
        with pytest.raises(LookupError):
            list(module.messages("Il part."))
    answers = {"part": "x" * 800}
    with koravel.Module(dictionary=answers.get) as module:
        with pytest.raises(ValueError, match="longer than 767"):
            list(module.messages("Il part."))
        answers.clear()
        assert [m.text for m in module.messages("Il part.")] == ["Il part."]


class CountingReader(io.RawIOBase):
    """A binary file that records the size of every read."""

    def __init__(self, data):
        self._data = io.BytesIO(data)
        self.reads = []

    def readable(self):
        return True

    def read(self, size=-1):
        self.reads.append(size)
        return self._data.read(size)


def test_file_read_in_pieces(examples):
    with open(os.path.join(examples, "sample.txt"), encoding="utf-8") as f:
        text = f.read() * 8
    data = bestfit.encode(text)
    whole = [m.as_json() for m in run(data)]
    reader = CountingReader(data)
    with koravel.Module() as module:
        stream = module.messages(reader)
        first = next(stream)
        assert len(reader.reads) == 1  # read as the module asks, not all at once
        pieces = [first.as_json()] + [m.as_json() for m in stream]
    assert len(reader.reads) > len(data) // koravel.PIECE and pieces == whole
    assert [m.as_json() for m in run(io.StringIO(text))] == whole
    with open(os.path.join(examples, "sample.txt"), "rb") as f:
        assert [m.text for m in run(f)] == [m.text for m in run(open(f.name, "rb").read())]


def test_stream_with_nothing_for_now():
    class Slow(io.RawIOBase):
        """A non-blocking stream: None (nothing now) before each piece."""

        def __init__(self, pieces):
            self._pieces = list(pieces)
            self._ready = False

        def readable(self):
            return True

        def read(self, size=-1):
            self._ready = not self._ready
            if not self._ready:
                return None
            return self._pieces.pop(0) if self._pieces else b""

    got = [m.text for m in run(Slow([b"Il pa", b"rt. Elle ", b"reste."]))]
    assert got == ["Il part.", "Elle reste."]


def test_another_instance_inside_a_service():
    # A dictionary that asks another instance: calls for different instances may nest.
    with koravel.Module() as helper:
        def lookup(token):
            if token == "part":
                return " ".join(m.text for m in helper.messages("s'en va"))
            return None

        assert [m.text for m in run("Il part.", dictionary=lookup)] == ["Il s'en va."]


def test_instance_collected_inside_a_service_is_closed_after_it():
    import gc
    opened = []

    def lookup(token):
        if token == "part" and opened_before:
            forgotten = opened_before.pop()
            opened.append(forgotten.handle)
            del forgotten
            gc.collect()  # inside the export call: closing must wait
        return None

    opened_before = [koravel.Module()]
    opened_before[0].cycle = opened_before[0]  # only the collector frees it
    with koravel.Module(dictionary=lookup) as module:
        assert [m.text for m in module.messages("Il part.")] == ["Il part."]
        assert opened == [1] and module.handle == 2
        with koravel.Module() as other:
            assert other.handle == 1  # the forgotten instance was closed


def test_str_outside_windows_1252():
    text = "Il vit à Αθήνα\u2026 Elle\u202fdit\u00a0: \U0001F600 «\u00a0bonjour\u00a0»."
    messages = run(text)
    assert [m.text for m in messages] == [m.text for m in run(bestfit.encode(text))]
    joined = " ".join(m.text for m in messages)
    assert "Elle" in joined and "bonjour" in joined and "\U0001F600" not in joined
    if bestfit.TRANSLITERATION.startswith("Any-Latin"):
        assert "Athena" in joined


def test_readmode_terminator_gives_a_message_per_line():
    with koravel.Module(readmode="terminator") as module:
        assert module.readmode == "terminator"
        texts = [m.text for m in module.messages("une ligne sans point\nune autre\n") if m.raw]
    assert texts == ["une ligne sans point", "une autre"]


def test_leaving_early_ends_the_text():
    with koravel.Module() as module:
        for message in module.messages("Il part. Elle reste. Tout va bien."):
            break
        again = list(module.messages("Il part. Elle reste."))
        unused = module.messages("Jamais lu.")
        third = list(module.messages("Elle reste."))
        assert list(unused) == []
    assert message.text == "Il part."
    assert [m.text for m in again] == ["Il part.", "Elle reste."] and again[0].items[0].in_pos == 0
    assert [m.text for m in third] == ["Elle reste."]


def test_sixty_four_instances_and_the_sixty_fifth_refused():
    texts = ["Texte %d. Il part. Elle reste." % n for n in range(koravel.MAX_INSTANCES)]
    expected = [[m.as_json() for m in run(t)] for t in texts]
    modules = [koravel.Module(dictionary={"part": "partira"}) for _ in texts]
    try:
        assert sorted(m.handle for m in modules) == list(range(1, 65))
        with pytest.raises(koravel.KoravelError) as refused:
            koravel.Module()
        assert refused.value.code == -1
        # One thread per instance, all at once; opening and closing wait their turn.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(modules)) as pool:
            got = list(pool.map(lambda mt: [m.as_json() for m in mt[0].messages(mt[1])],
                                zip(modules, texts)))
        assert [[m["text"] for m in g] for g in got] == \
            [[m["text"].replace("part.", "partira.") for m in e] for e in expected]
        freed = modules.pop(20)
        handle = freed.handle
        freed.close()
        modules.append(koravel.Module())
        assert modules[-1].handle == handle
    finally:
        for m in modules:
            m.close()


def test_open_collects_instances_nobody_closed():
    import gc
    gc.disable()
    try:
        kept = [koravel.Module() for _ in range(koravel.MAX_INSTANCES - 1)]
        forgotten = koravel.Module()
        forgotten.cycle = forgotten  # only the collector frees it
        del forgotten
        try:
            with koravel.Module() as module:  # all slots taken until it is collected
                assert module.handle == koravel.MAX_INSTANCES
        finally:
            for m in kept:
                m.close()
    finally:
        gc.enable()


def test_errors():
    module = koravel.Module()
    with pytest.raises(koravel.KoravelError) as refused:
        module.command("set", "readmode", "Word")
    assert refused.value.code == -3 and "set readmode Word" in str(refused.value)
    with pytest.raises(TypeError):
        module.messages(42)

    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def read(self, size=-1):
            raise OSError("disk gone")

    with pytest.raises(OSError, match="disk gone"):
        list(module.messages(Failing()))
    assert [m.text for m in module.messages(b"Il part.")] == ["Il part."]
    module.close()
    module.close()
    with pytest.raises(koravel.KoravelError) as closed:
        module.messages("Il part.")
    assert closed.value.code == -4
    with pytest.raises(ValueError):
        koravel.Module(readmode="paragraph")

    def reentrant(token):
        inner.command("reset")

    with koravel.Module(dictionary=reentrant) as inner:
        with pytest.raises(koravel.KoravelError, match="busy"):
            list(inner.messages("Il part."))


def test_library_not_found():
    env = dict(os.environ, KORAVEL_LIBRARY="/nonexistent/libkoravel.so.2")
    code = "import koravel\ntry:\n    koravel.Module()\nexcept OSError as e:\n    print(e)\n"
    out = subprocess.run([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                         cwd=os.path.dirname(os.path.dirname(__file__)), check=True).stdout
    assert b"KORAVEL_LIBRARY" in out and b"/nonexistent/libkoravel.so.2" in out


def test_sentences_setting():
    try:
        strict = run("Il a 3 ans. Elle part.", sentences="strict")
    except koravel.KoravelError as e:
        if e.code == -3:
            pytest.skip("this module has no \"set sentences\" command")
        raise
    assert strict and all(m.class_ == "text" for m in strict)


def test_end_reason():
    messages = run("Il part. Vraiment ? Oui !", mask=0x1FFF9)
    if not any(i.code == koravel.IT_END for m in messages for i in m.items):
        pytest.skip("this module gives no end-reason items")
    assert [m.end_reason for m in messages if m.raw] == ["full stop", "question", "exclamation"]
    assert messages[0].items[-1].meaning == "end full stop"


def test_sentences_and_their_spans():
    # A character the best fit removes between two sentences belongs to neither.
    text = "  Il part\u2026 \u00c9lodie reste\u202f! \U0001F600 Vraiment\u00a0?\n\nOui. Αθήνα est loin. Fin"
    with koravel.Module(sentences="broad") as module:
        spans = module.spans(text)
        assert module.span_tokenize is not None and module.span_tokenize(text) == spans
        assert [text[s:e] for s, e in spans] == module.sentences(text) == [
            "Il part\u2026", "\u00c9lodie reste\u202f!", "Vraiment\u00a0?", "Oui.", "Αθήνα est loin.", "Fin"]
        # Windows-1252 text: the same offsets as bytes and as str.
        plain = "Il part. Elle reste.\nM. Durand rit !  Fin."
        assert module.spans(plain.encode("cp1252")) == module.spans(plain) == [(0, 8), (9, 20), (21, 36), (38, 42)]
        assert module.sentences(io.StringIO(plain)) == module.sentences(plain)
        # A sentence longer than a message is one sentence.
        long = "Il " + "part, " * 300 + "enfin. Elle reste."
        assert module.spans(long) == [(0, len(long) - 12), (len(long) - 11, len(long))]
        # The instance's own mask is kept.
        assert [m.items[-1].type for m in module.messages("Il part.")] == ["message"]
    assert koravel.sentences("Il a 3 ans. 4 ans après.", rule="strict") == ["Il a 3 ans. 4 ans après."]
    with koravel.Module(readmode="terminator") as lines:  # a message per line, without final punctuation
        assert lines.spans("une ligne sans point\nune autre\n") == [(0, 20), (21, 30)]
    assert koravel.spans("") == [] and koravel.sentences(b"Il part.") == [b"Il part."]
    with pytest.raises(TypeError):
        koravel.sentences(42)


def test_setup_compiles_every_source_the_cmake_extension_links(monkeypatch):
    # pip builds the extension from setup.py, CMake from its own list: a
    # source missing from setup.py gives an extension that cannot be imported.
    import re
    import runpy
    import setuptools
    from conftest import ROOT
    made = {}
    monkeypatch.setattr(setuptools, "setup", lambda **kw: made.update(kw))
    runpy.run_path(os.path.join(ROOT, "python", "setup.py"))
    sources = {os.path.basename(s) for s in made["ext_modules"][0].sources}
    with open(os.path.join(ROOT, "tools", "koravel-host", "CMakeLists.txt"), encoding="utf-8") as f:
        linked = re.search(r"add_library\(koravel_host_text STATIC ([^)]*)\)", f.read()).group(1)
    assert "capitals.cc" in sources and "tokens.cc" in sources
    assert linked == "${KORAVEL_HOST_TEXT_SOURCES}"
