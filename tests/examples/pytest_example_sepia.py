"""The sepia example plug-in under pytest with the morvtest fixtures: the pattern for testing a
plug-in declared with morvplugin (python3 -m pytest -p morvtest tests/examples/)."""
import os

import pytest

from morvtest import ProcedureError

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLUGIN = os.path.join(ROOT, 'examples', 'sepia.py')
SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')


def toned(pixel, strength):
    """The sepia tone of an (r, g, b) pixel, as floats."""
    weights = ((0.393, 0.769, 0.189), (0.349, 0.686, 0.168), (0.272, 0.534, 0.131))
    return [min(255.0, strength * sum(w * v for w, v in zip(row, pixel)) + (1 - strength) * pixel[c])
            for c, row in enumerate(weights)]


@pytest.mark.parametrize('strength', [0.0, 0.5, 1.0])
def test_tones_every_pixel(image, run_procedure, strength):
    picture = image(SAMPLE)
    layer = picture.active_layer
    before = layer.get_pixel_rgn(0, 0, layer.width, layer.height, False)[:, :]
    assert run_procedure(PLUGIN, 'py-sepia', picture, layer, strength) is None
    after = layer.get_pixel_rgn(0, 0, layer.width, layer.height, False)[:, :]
    for i in range(0, len(before), layer.bpp * 97):  # every 97th pixel
        expected = toned(before[i:i + 3], strength)
        assert max(abs(e - v) for e, v in zip(expected, after[i:i + 3])) <= 1.0


def test_reports_progress_row_by_row(image, run_procedure, calls):
    picture = image(40, 30)
    calls.clear()
    run_procedure(PLUGIN, 'py-sepia', picture, picture.active_layer, 1.0)
    assert len(calls.named('morv_progress_update')) == 30
    assert calls.named('morv_drawable_merge_shadow')


def test_a_strength_out_of_range_is_refused_with_its_message(image, run_procedure):
    picture = image('16x16')
    with pytest.raises(ProcedureError) as refused:
        run_procedure(PLUGIN, 'py-sepia', picture, picture.active_layer, 1.5)
    assert str(refused.value) == ("py-sepia: parameter 'strength' expects a number from 0.0 "
                                  "to 1.0, got 1.5")


def test_a_host_that_cannot_merge_the_shadow_fails_the_run(image, run_procedure, fail):
    picture = image(8, 8)
    layer = picture.active_layer
    fail('morv_drawable_merge_shadow', times=1)
    with pytest.raises(ProcedureError) as failed:
        run_procedure(PLUGIN, 'py-sepia', picture, layer, 1.0)
    assert str(failed.value) == ('error: could not merge the shadow buffer on drawable (ID %d)'
                                 % layer.ID)
    assert layer.get_pixel(0, 0) == (255, 255, 255)  # the shadow never reached the layer
