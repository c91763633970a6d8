"""VirtualChip replaying a recording: what it refuses. (Its readings against
the recorded ones are compared in tests/tools/record_replay_test.py.)"""

import pytest

import libnavlet


def test_a_file_that_is_no_recording_is_refused_with_its_name(tmp_path):
    bad = tmp_path / "hello.mcap"
    bad.write_bytes(b"hello")
    for replay in (libnavlet.VirtualChip.from_recording, libnavlet.VirtualChip().set_replay):
        with pytest.raises(ValueError, match="hello.mcap: not an MCAP file"):
            replay(str(bad))
    with pytest.raises(ValueError, match="No such file"):
        libnavlet.VirtualChip.from_recording(str(tmp_path / "missing.mcap"))


def test_none_stops_a_replay():
    chip = libnavlet.VirtualChip()
    chip.set_replay(None)
    assert not chip.replay_ended
