"""Fixtures of the image tests: layers and channels with known pixels, made on the host side."""
import hostlib
import hostsim
import morv
from hostcodes import NORMAL_MODE, RGBA_IMAGE, STATUS_SUCCESS


def packed(pixel, count):
    """`count` copies of one pixel (a tuple of ints) as bytes."""
    return bytes(bytearray(pixel)) * count


def new_layer(image, width=None, height=None, layer_type=RGBA_IMAGE, name='layer', fill=None,
              offsets=(0, 0), add=True, position=-1, opacity=100.0, mode=NORMAL_MODE):
    """A morv.Layer of `image`, filled with one pixel value, placed and added to the stack."""
    width = image.width if width is None else width
    height = image.height if height is None else height
    layer_id = hostlib._lib.morv_layer_new(image.ID, hostlib.c_text(name), width, height,
                                           layer_type, opacity, mode)
    assert layer_id > 0, 'the host refused the layer'
    layer = morv._id2drawable(layer_id)
    if fill is not None:
        hostsim.set_pixels(layer.ID, 0, 0, width, height, packed(fill, width * height))
    if add:
        image.add_layer(layer, position)
    if offsets != (0, 0):
        assert hostlib._lib.morv_layer_set_offsets(layer.ID, offsets[0], offsets[1])
    return layer


def new_channel(image, name='channel', add=True):
    channel = morv._id2drawable(hostlib.channel(image.ID, image.width, image.height, name))
    if add:
        image.add_channel(channel)
    return channel


def make_floating(layer, drawable):
    """Floats a layer that is in no stack above a drawable, through the host's procedure."""
    status, _ = hostsim.run_procedure('morv-floating-sel-attach', [layer.ID, drawable.ID])
    assert status == STATUS_SUCCESS, hostsim.pdb_error()


def info(drawable):
    """What the host keeps about a drawable (hostsim.drawable_info)."""
    return hostsim.drawable_info(drawable.ID)


def pixel(drawable, x, y):
    return hostsim.pixel(drawable.ID, x, y)


def set_pixel(drawable, x, y, value):
    hostsim.set_pixels(drawable.ID, x, y, 1, 1, packed(value, 1))
