"""The page of a batch of scripts/morv-run (--report): a row a file with its thumbnails before
and after, its status, time and reason, shown offline by a real browser (headless Chromium,
which set-up installs; without it the browser test skips, and under CI fails)."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from runlib import ROOT, communicate_within, morv_run

POSTERIZE = os.path.join(ROOT, 'examples', 'posterize.py')
SAMPLE = os.path.join(ROOT, 'examples', 'sample.png')
HOSTILE = 'a<b>&\'"x.png'  # a file name the page must show as text


def chromium(test_case):
    """The browser's command; skips the test without one, which only a machine where set-up
    could not install it may do: under CI (CI set) its absence fails."""
    for name in ('chromium', 'chromium-browser'):
        for folder in os.environ.get('PATH', '').split(os.pathsep) + ['/usr/bin']:
            path = os.path.join(folder, name)
            if folder and os.access(path, os.X_OK):
                return path
    message = 'no chromium (scripts/setup installs Debian\'s chromium; it could not, offline?)'
    if os.environ.get('CI'):
        test_case.fail(message)
    raise unittest.SkipTest(message)


def browser_environment():
    """This environment less the sanitizer's run-time (preloaded into every child of a test of
    the sanitizer's build), which the browser is not built for."""
    return dict((key, value) for key, value in os.environ.items()
                if not key.startswith(('ASAN_', 'UBSAN_', 'LSAN_')) and key != 'LD_PRELOAD')


class Report(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix='morv-report-')
        self.pictures = os.path.join(self.dir, 'pictures')
        os.mkdir(self.pictures)
        for name in ('a.png', HOSTILE):
            shutil.copy(SAMPLE, os.path.join(self.pictures, name))
        with open(os.path.join(self.pictures, 'broken.png'), 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\nnot a picture')
        self.report = os.path.join(self.dir, 'report.html')
        status, out, err = morv_run('--report', self.report, '--out-dir',
                                    os.path.join(self.dir, 'out'), POSTERIZE,
                                    'py-posterize-levels', self.pictures, 'active', '3')
        self.assertEqual(status, 1, err)
        with open(self.report, 'rb') as f:
            self.page = f.read().decode('utf-8')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def rows(self, page):
        return re.findall(r'<tr class="file (\w+)">(.*?)</tr>', page, re.S)

    def test_every_file_has_its_row_and_the_page_needs_nothing_else(self):
        rows = self.rows(self.page)
        self.assertEqual([status for status, row in rows], ['done', 'done', 'failed'])
        inputs = [re.search(r'<td class="input">(.*?)</td>', row).group(1) for status, row in rows]
        escaped = 'a&lt;b&gt;&amp;&#39;&quot;x.png'
        self.assertEqual(inputs, [os.path.join(self.pictures, name)
                                  for name in ('a.png', escaped, 'broken.png')])
        self.assertNotIn(HOSTILE, self.page)
        sources = re.findall(r'<img src="([^"]*)"', self.page)
        self.assertEqual(len(sources), 4)  # before and after each picture; none for the broken file
        for source in sources:
            self.assertTrue(source.startswith('data:image/png;base64,'), source[:40])
        self.assertIsNone(re.search(r'(src|href)="(?!data:)|https?:|<link|@import|url\(',
                                    self.page))
        for status, row in rows[:2]:  # the thumbnail after shows the posterized picture
            before, after = re.findall(r'<img src="([^"]*)" alt="(?:before|after)"', row)
            self.assertNotEqual(before, after)
        broken = rows[2][1]
        self.assertEqual(broken.count('no picture'), 2)
        reason = re.search(r'<td class="reason">(.*?)</td>', broken).group(1)
        self.assertIn('broken.png', reason)
        self.assertIn('<p id="summary">2 done, 1 failed, 0 not finished</p>', self.page)
        for status, row in rows:
            seconds = float(re.search(r'<td class="seconds">(.*?)</td>', row).group(1))
            self.assertTrue(0 <= seconds < 600, row)

    def test_a_browser_shows_every_thumbnail_and_row(self):
        browser = chromium(self)
        profile = tempfile.mkdtemp(prefix='morv-report-browser-')
        try:
            process = subprocess.Popen(
                [browser, '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                 '--user-data-dir=' + profile, '--dump-dom', 'file://' + self.report],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=browser_environment())
            dom, err = communicate_within(process, 120)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
        self.assertEqual(process.returncode, 0, err)
        marker = re.search(r'<p id="thumbnails-shown" data-shown="(\d+)" data-total="(\d+)">',
                           dom)
        self.assertIsNotNone(marker, dom[-2000:])
        self.assertEqual(marker.groups(), ('4', '4'))
        self.assertEqual([status for status, row in self.rows(dom)], ['done', 'done', 'failed'])


if __name__ == '__main__':
    unittest.main()
