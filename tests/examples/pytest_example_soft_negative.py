"""The soft negative example, a plug-in on the raw API (morv.install_procedure, morv.main),
under pytest with the morvtest fixtures (python3 -m pytest -p morvtest tests/examples/)."""
import os

import pytest

from morvtest import ProcedureError

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLUGIN = os.path.join(ROOT, 'examples', 'soft_negative.py')
SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')


def test_without_blur_each_pixel_is_its_gray_inverted(image, run_procedure):
    picture = image(SAMPLE)
    layer = picture.active_layer
    before = [layer.get_pixel(x, y) for x, y in [(0, 0), (10, 5), (47, 31), (95, 63)]]
    run_procedure(PLUGIN, 'py-soft-negative', picture, layer, 0.0)
    after = [layer.get_pixel(x, y) for x, y in [(0, 0), (10, 5), (47, 31), (95, 63)]]
    for pixel, negative in zip(before, after):
        gray = (max(pixel[:3]) + min(pixel[:3])) // 2
        assert all(abs(value - (255 - gray)) <= 1 for value in negative[:3])


@pytest.mark.parametrize('radius, procedures', [
    (0.0, ['py-soft-negative', 'morv-desaturate', 'plug-in-invert']),
    (2.5, ['py-soft-negative', 'morv-desaturate', 'plug-in-gauss', 'plug-in-invert'])])
def test_blurs_only_with_a_radius(image, run_procedure, calls, radius, procedures):
    picture = image(32, 16)
    calls.clear()
    run_procedure(PLUGIN, 'py-soft-negative', picture, picture.active_layer, radius)
    assert calls.procedures() == procedures
    assert picture.active_layer.get_pixel(5, 5) == (0, 0, 0)  # white, grayed and inverted


def test_a_negative_radius_fails_the_run(image, run_procedure, host):
    picture = image('8x8')
    with pytest.raises(ProcedureError) as failed:
        run_procedure(PLUGIN, 'py-soft-negative', picture, picture.active_layer, -1.0)
    # A raw plug-in's exception is the host's error of the run, its type before its text.
    assert str(failed.value) == 'ValueError: the blur radius must be 0 or more, not -1'
    assert picture.active_layer.get_pixel(0, 0) == (255, 255, 255)


def test_a_procedure_the_plugin_does_not_have(run_procedure):
    with pytest.raises(ProcedureError) as missing:
        run_procedure(PLUGIN, 'py-soft-positive')
    assert str(missing.value) == 'soft_negative.py has no procedure py-soft-positive'
