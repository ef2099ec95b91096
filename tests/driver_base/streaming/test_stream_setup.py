"""The stream set-up check every master family's start command uses: timed
reading or hardware streaming, the interval in units and its limits."""

import math

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from helpers.streaming import stream_env
from velmora.base import Pellisk as P

SPEC = (10, 1, 255, 0.5)   # (minDt, scale, maxDt, minDtTimedMs): hardware 10..255 ms


@pytest.fixture
def env(monkeypatch):
    with stream_env(monkeypatch) as e:
        yield e


def check(master, sample, spec=SPEC, timed=None):
    minDt, scale, maxDt, minTimed = spec
    return master._checkStreamSetup(sample, scale, minDt, maxDt, minTimed, timed)


@pytest.mark.parametrize("sample, timed, expected", [
    (100, None, (100, 1, False)),        # within the hardware range
    (300, None, (3000, 0.1, True)),      # above the hardware maximum: timed
    (5, None, (50, 0.1, True)),          # below the hardware minimum, above the timed one
    (99.9, False, (99, 1, False)),       # truncated to whole units
    (100, 1, (1000, 0.1, 1)),            # a true value forces timed reading and is kept
    (100, 0, (100, 1, False)),           # a false one forces hardware streaming
    (0.7, True, (7, 0.1, True)),         # 0.7 / 0.1 is 6.999999999999999 in binary
    (2.3, True, (23, 0.1, True)),        # 22.999999999999996 in binary
])
def test_choice_and_interval(env, sample, timed, expected):
    result = check(env.master, sample, timed=timed)
    assert result == expected
    assert [type(v) for v in result] == [type(v) for v in expected]


@pytest.mark.parametrize("sample, spec, timed, error, text", [
    (0.3, SPEC, None, P.DriverException, "Too low sample time (min. is 10 ms, hw=True): 10.0.0.5"),
    (5, SPEC, False, P.DriverException, "Too low sample time (min. is 10 ms, hw=True): 10.0.0.5"),
    (300, SPEC, False, P.DriverException,
     "Too high sample time (max. is 255 ms, hw=True): 10.0.0.5"),
    (70000, SPEC, True, P.DriverException,
     "Too high sample time (max. is 60000.0 ms, hw=False): 10.0.0.5"),
    (0.3, SPEC, True, P.DriverException,
     "Too low sample time (min. is 0.5 ms, hw=False): 10.0.0.5"),
    (0.3, (2147483647, 1, -1, 0.5), None, P.NotSupportedError,
     "Hardware streaming not available: 10.0.0.5"),
    (100, (2147483647, 1, -1, 0.5), False, P.NotSupportedError,
     "Hardware streaming not available: 10.0.0.5"),
    (100, (0, 1, 0, 0.5), None, P.DriverException,
     "Hardware streaming not implemented yet: 10.0.0.5"),
    (100, (-1, 1, -1, 0.5), False, P.NotSupportedError,     # availability is checked first
     "Hardware streaming not available: 10.0.0.5"),
    (0.1, (3, 0.1, 100, 0.5), False, P.DriverException,     # 3 × 0.1, not 0.30000000000000004
     "Too low sample time (min. is 0.3 ms, hw=True): 10.0.0.5"),
])
def test_refusals(env, sample, spec, timed, error, text):
    with pytest.raises(error) as caught:
        check(env.master, sample, spec, timed)
    assert str(caught.value) == text


def test_family_without_hardware_streaming_reads_by_timer(env):
    spec = (2147483647, 1, -1, 0.5)
    for sample in (0.5, 1, 250, 60000):
        assert check(env.master, sample, spec)[2] is True


@pytest.mark.parametrize("sample, spec, error", [
    (math.nan, SPEC, ValueError),
    (math.inf, SPEC, ValueError),
    (100, (10, 1, math.inf, 0.5), ValueError),
    (100, (10, 0, 255, 0.5), ZeroDivisionError),
    ("100", SPEC, TypeError),
])
def test_bad_numbers(env, sample, spec, error):
    with pytest.raises(error):
        check(env.master, sample, spec)


@settings(max_examples=300, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(sample=st.floats(min_value=0.001, max_value=1e7),
       minDt=st.integers(min_value=-5, max_value=5000),
       scale=st.sampled_from([0.1, 0.125, 1, 2, 10]),
       span=st.integers(min_value=-10, max_value=100000),
       minTimed=st.floats(min_value=0.01, max_value=1000),
       timed=st.sampled_from([None, True, False]))
def test_result_lies_within_the_limits(env, sample, minDt, scale, span, minTimed, timed):
    maxDt = minDt + span
    try:
        dt, unit, effective = check(env.master, sample, (minDt, scale, maxDt, minTimed), timed)
    except P.DriverException:     # NotSupportedError is one
        return
    granted = dt * unit
    if effective:
        assert unit == 0.1 and minTimed - 1e-9 <= granted <= 60000 + 1e-9
    else:
        assert unit == scale and minDt <= dt <= maxDt
    assert granted <= sample * (1 + 1e-9)
