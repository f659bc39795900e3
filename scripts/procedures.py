"""The host's built-in procedures by family: the table in README.md (between its "procedures"
markers) and docs/procedures.md (each procedure with its blurb, parameters and return values),
both made from the procedure database of the simulated host as it is built.

    scripts/morv-python scripts/procedures.py          # writes both
    scripts/morv-python scripts/procedures.py --check  # exit status 1 when either is stale

A new procedure goes into the first family whose pattern matches its name (FAMILIES); a name
no family takes is an error, so that every procedure is listed where a reader looks for it."""
from __future__ import print_function

import io
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, 'README.md')
REFERENCE = os.path.join(ROOT, 'docs', 'procedures.md')
BEGIN, END = '<!-- procedures: made by scripts/procedures.py -->', '<!-- /procedures -->'

# (family, what it holds, pattern of its names); the first match takes a procedure.
FAMILIES = [
    ('Files', 'load and save by file name, each format\'s own procedures', r'^file-'),
    ('Selection', 'making and changing the selection, its bounds and values',
     r'^morv-(selection-|image-select-|image-get-selection$|drawable-mask-)'),
    ('Editing', 'fill, clear, copy and paste, named buffers, strokes, floating selections',
     r'^morv-(edit-|buffers?-|floating-sel-|image-floating-sel-|image-get-floating-sel$|'
     r'layer-is-floating-sel$)'),
    ('Mode and colour management', 'RGB, grayscale and indexed images, colour profiles',
     r'^morv-(image-convert-|color-|image-get-colormap$|image-set-colormap$)'),
    ('Colour tools', 'point operations on a drawable\'s colours, histograms',
     r'^morv-(invert$|desaturate|drawable-(levels|curves|brightness|hue|color|threshold|'
     r'posterize|equalize|white|channel-mixer|gradient-map|histogram))'),
    ('Filters', 'neighbourhood filters and effects', r'^plug-in-'),
    ('Text and fonts', 'text layers, their extents, the fonts', r'^morv-(text-|fonts-)'),
    ('Transforms', 'scale, resize, crop and the transforms of drawables',
     r'^morv-(drawable-transform-|image-(scale|resize|crop)|layer-(scale|resize)|'
     r'drawable-offset$)'),
    ('Undo', 'undo groups and the dirty state', r'^morv-image-(undo-|clean-all$|is-dirty$)'),
    ('Guides', 'guides of an image', r'^morv-image-.*guide'),
    ('Parasites', 'data attached to images, drawables, vectors and the host',
     r'^morv-(.*parasite)'),
    ('Vectors', 'paths and their strokes', r'^morv-(vectors|image-(add|remove)-vectors$|'
     r'image-get-vectors$)'),
    ('Channels', 'channels and their place in the image', r'^morv-(channel-|image-.*channel)'),
    ('Layers', 'layers, their masks and their place in the image',
     r'^morv-(layer-|image-(add|remove|raise|lower|insert|merge|flatten|pick)|'
     r'image-.*layer)'),
    ('Drawables', 'what every layer, mask and channel has, pixels and shadow',
     r'^morv-drawable'),
    ('Images', 'images and their properties', r'^morv-image'),
    ('Context and resources', 'colours, gradients and the other settings procedures read',
     r'^morv-(context-|gradient|palette|brush|pattern)'),
    ('Displays', 'displays of an image', r'^morv-(display|displays-|default-display$)'),
    ('Host and plug-in runtime', 'the procedure database, progress, memory and the host\'s '
     'own settings', r'^morv-'),
]

TYPE_NAMES = None


def type_name(code):
    global TYPE_NAMES
    if TYPE_NAMES is None:
        import morvconst
        TYPE_NAMES = dict((getattr(morvconst, name), name[len('PARAM_'):])
                          for name in dir(morvconst) if name.startswith('PARAM_'))
    return TYPE_NAMES.get(code, str(code))


def family_of(name):
    for family, _, pattern in FAMILIES:
        if re.search(pattern, name):
            return family
    raise ValueError('no family of scripts/procedures.py takes the procedure %r' % name)


def procedures():
    import morv
    return [morv.pdb[name] for name in sorted(morv.pdb.query())]


def by_family(found):
    groups = dict((family, []) for family, _, _ in FAMILIES)
    for procedure in found:
        groups[family_of(procedure.proc_name)].append(procedure)
    return [(family, text, groups[family]) for family, text, _ in FAMILIES if groups[family]]


def anchor(name):
    return re.sub(r'[^a-z0-9-]', '', name.lower().replace(' ', '-'))


def readme_table(groups):
    lines = [BEGIN, '', '| family | procedures |', '|---|---|']
    for family, text, members in groups:
        names = ', '.join('`%s`' % p.proc_name for p in members)
        lines.append('| [%s](docs/procedures.md#%s) (%d): %s | %s |'
                     % (family, anchor(family), len(members), text, names))
    lines += ['', END]
    return '\n'.join(lines)


def one_line(text):
    return ' '.join((text or '').split()).replace('|', '\\|')


def reference(groups):
    total = sum(len(members) for _, _, members in groups)
    out = ['# The host\'s procedures', '',
           'Every built-in procedure of the simulated host (%d), by family, as `help()` and '
           '`-query` show them. Made by `scripts/morv-python scripts/procedures.py`; a test '
           'checks that it is current.' % total, '']
    for family, text, members in groups:
        out += ['## %s' % family, '', text[0].upper() + text[1:] + '.', '']
        for p in members:
            out += ['### `%s`' % p.proc_name, '', one_line(p.proc_blurb), '']
            if p.proc_help and one_line(p.proc_help) != one_line(p.proc_blurb):
                out += [one_line(p.proc_help), '']
            for title, values in (('parameter', p.params), ('returns', p.return_vals)):
                if values:
                    out += ['| %s | type | description |' % title, '|---|---|---|']
                    out += ['| `%s` | %s | %s |' % (n, type_name(t), one_line(d))
                            for t, n, d in values]
                    out.append('')
    return '\n'.join(out).rstrip('\n') + '\n'


def with_table(readme, table):
    if BEGIN not in readme or END not in readme:
        raise ValueError('README.md has no %s ... %s section' % (BEGIN, END))
    start, end = readme.index(BEGIN), readme.index(END) + len(END)
    return readme[:start] + table + readme[end:]


def as_text(text):
    return text.decode('utf-8') if isinstance(text, bytes) else text


def expected():
    groups = by_family(procedures())
    with io.open(README, encoding='utf-8') as f:
        readme = f.read()
    return {README: with_table(readme, as_text(readme_table(groups))),
            REFERENCE: as_text(reference(groups))}


def stale(files):
    out = []
    for path, text in sorted(files.items()):
        try:
            with io.open(path, encoding='utf-8') as f:
                if f.read() == text:
                    continue
        except IOError:
            pass
        out.append(os.path.relpath(path, ROOT))
    return out


def main(argv):
    files = expected()
    if argv[1:] == ['--check']:
        old = stale(files)
        if old:
            print('stale (scripts/morv-python scripts/procedures.py writes them): %s'
                  % ', '.join(old), file=sys.stderr)
            return 1
        return 0
    for path, text in files.items():
        with io.open(path, 'w', encoding='utf-8') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
