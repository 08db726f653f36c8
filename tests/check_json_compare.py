#!/usr/bin/env python3
"""Compares the plain-text report of `vorlix --check` with the JSON report
of `vorlix --check --json` for the same configuration, field by field.

    check_json_compare.py TEXT_REPORT JSON_REPORT [DIAGNOSTIC FOLDER]

Reads both files as bytes; the JSON one through Python's json module. Exits
0 when every field of the text report has its equal in the JSON object and
the lists (exclusions, files, skipped matches, ranks, warnings) are the
same; otherwise names each difference on standard error and exits 1. A
line of the text report that none of the known shapes matches is a
difference too, so that a line added to the report cannot go unchecked. With
DIAGNOSTIC, what a run of the same configuration in FOLDER wrote on standard
error, the outcome's message, path and reason must make that line.
"""
import json
import re
import sys

QUOTED = r'"((?:[^"\\]|\\x[0-9A-F]{2})*)"'


def main():
    text = open(sys.argv[1], 'rb').read().decode('ascii')
    report = json.loads(open(sys.argv[2], 'rb').read().decode('ascii'))
    problems = []

    def same(what, expected, actual):
        if expected != actual:
            problems.append('%s: text %r, json %r' % (what, expected, actual))

    lines = text.split('\n')
    if lines[-1] != '':
        problems.append('the text report does not end with a line end')
    lines = lines[:-1]

    # The last line, then the warnings section in front of it.
    last = re.fullmatch(r'a run would end with exit code (\d+): (.*)', lines[-1])
    if not last:
        problems.append('last line %r' % lines[-1])
    else:
        same('outcome code', int(last.group(1)), report['outcome']['code'])
        same('outcome message', last.group(2), report['outcome']['message'])
        same('outcome line', lines[-1], report['outcome']['line'])
    at = max(i for i, line in enumerate(lines) if line.startswith('warnings: '))
    section = lines[at + 1:-1]
    warnings = [w['text'] for w in report['warnings']]
    if lines[at] == 'warnings: none':
        same('warnings', [], warnings)
        same('lines after "warnings: none"', [], section)
    else:
        same('warning count', int(lines[at][len('warnings: '):]), len(warnings))
        same('warnings', [line[len('  warning: '):] for line in section], warnings)
        for line in section:
            if not line.startswith('  warning: '):
                problems.append('warning line %r' % line)
    lines = lines[:at]

    config_line = {}
    excludes = []
    ranks = []
    files = []
    skipped = []
    unreadable = None  # the reason of "log: could not be read (...)"
    in_ranks = False
    seen = set()
    outcome = report['outcome']
    for line in lines:
        m = re.fullmatch(r'check of ' + QUOTED + r' \((.*)\)', line)
        if m:
            seen.add('check')
            same('config path', m.group(1), report['config']['path'])
            same('config absolute', m.group(2), report['config']['absolute'])
            continue
        # The lines of a check that ends before the settings: each names
        # the cause that the outcome holds.
        m = re.fullmatch(r'no such file \((.*)\): a run shows the usage text',
                         line)
        if m:
            same('path of the missing configuration', report['config']['path'],
                 outcome['path'])
            same('reason of the missing configuration', m.group(1),
                 outcome['reason'])
            continue
        m = re.fullmatch(r'refused: ' + QUOTED + r': (.*)', line)
        if m:
            same('refused path', m.group(1), outcome['path'])
            same('refusal', m.group(2), outcome['reason'])
            continue
        m = re.fullmatch(r'configuration: could not be read \((.*)\)', line)
        if m:
            if outcome['path'] is not None:
                same('reason of the unread configuration', m.group(1),
                     outcome['reason'])
            same('lines of an unread configuration', None,
                 report['config']['lines'])
            continue
        m = re.fullmatch(r'acts as user (.*) \(uid (\d+)\)(, on paths that root '
                         r'alone controls)?', line)
        if m:
            seen.add('user')
            user = report['user']
            same('user name', '' if m.group(1) == 'with no name' else m.group(1),
                 user['name'])
            same('uid', int(m.group(2)), user['uid'])
            same('stayed root', m.group(3) is not None, user['stayedRoot'])
            continue
        m = re.fullmatch(r'configuration: (-?\d+) lines read', line)
        if m:
            seen.add('config lines')
            same('config lines', int(m.group(1)), report['config']['lines'])
            continue
        m = re.fullmatch(r'  line (\d+) +(download log|bulletin|header|months|'
                         r'work place|exclude) +' + QUOTED +
                         r', (from the file|the default)( \(.*\))?', line)
        if m:
            number, value = int(m.group(1)), m.group(3)
            if number >= 8:
                excludes.append(value)
            else:
                config_line[number] = value
            continue
        m = re.fullmatch(r'date window: none \(run date (\S*)\)', line)
        if m:
            seen.add('window')
            same('run date', m.group(1), report['window']['runDate'])
            continue
        m = re.fullmatch(r'log: not read \((.*)\)', line)
        if m:
            same('exit code of a log not read', 3, outcome['code'])
            continue
        m = re.fullmatch(r'date window: from (\S*) \(no end\), run date (\S*), '
                         r'(-?\d+) days', line)
        if m:
            seen.add('window')
            window = report['window']
            same('window from', m.group(1), window['from'])
            same('window end', None, window['to'])
            same('run date', m.group(2), window['runDate'])
            same('days', int(m.group(3)), window['days'])
            continue
        m = re.fullmatch(r'log: (\d+) lines read, (\d+) download entries, (\d+) '
                         r'accepted, (\d+) outside the window, (\d+) without a '
                         r'valid date, (\d+) excluded', line)
        if m:
            seen.add('counts')
            counts = report['counts']
            for k, field in enumerate(['linesRead', 'downloadEntries', 'accepted',
                                       'outsideWindow', 'withoutValidDate',
                                       'excluded']):
                same(field, int(m.group(k + 1)), counts[field])
            continue
        m = re.fullmatch(r'  file ' + QUOTED + r': (plain|gzip|bzip2|xz|zstd), '
                         r'(\d+) lines read, (\d+) download entries, '
                         r'(\d+) accepted', line)
        if m:
            files.append({'path': m.group(1), 'format': m.group(2),
                          'linesRead': int(m.group(3)),
                          'downloadEntries': int(m.group(4)),
                          'accepted': int(m.group(5))})
            continue
        m = re.fullmatch(r'  skipped ' + QUOTED +
                         r': not a regular file \((.*)\)', line)
        if m:
            skipped.append({'path': m.group(1), 'kind': m.group(2)})
            continue
        m = re.fullmatch(r'log: could not be read \((?:' + QUOTED +
                         r': )?(.*)\)', line)
        if m:
            unreadable = m.group(2)
            continue
        m = re.fullmatch(r'  excluded by line (\d+) ' + QUOTED + r': (\d+)', line)
        if m:
            k = int(m.group(1)) - 8
            same('exclusion %d' % k, m.group(2), report['settings']['excludes'][k])
            same('excluded by line %s' % m.group(1), int(m.group(3)),
                 report['counts']['excludedByLine'][k])
            continue
        m = re.fullmatch(r'header: (\d+) lines', line)
        if m:
            seen.add('header')
            same('header state', 'lines', report['header']['state'])
            same('header lines', int(m.group(1)), report['header']['lines'])
            continue
        state = None
        if line == 'header: not found; the bulletin begins with its title':
            state = 'not found'
        elif re.fullmatch(r'header: not a regular file, none copied'
                          r'( \(a character device: no header\))?', line):
            state = 'not a regular file'
        elif re.fullmatch(r'header: could not be read \(.*\)', line):
            state = 'unreadable'
        if state is not None:
            seen.add('header')
            same('header state', state, report['header']['state'])
            continue
        m = re.fullmatch(r"(work file's folder|bulletin's folder) " + QUOTED +
                         r': (writable|not writable \((.*)\))', line)
        if m:
            key = 'workFolder' if m.group(1).startswith('work') else 'bulletinFolder'
            seen.add(key)
            place = report['places'][key]
            same(key + ' path', m.group(2), place['path'])
            same(key + ' writable', m.group(3) == 'writable', place['writable'])
            same(key + ' error', m.group(4), place['error'])
            continue
        if line == 'ranks:':
            in_ranks = True
            continue
        m = re.fullmatch(r' *(\d+)  ' + QUOTED + r'  (\d+)( \(the bulletin shows ' +
                         QUOTED + r'\))?', line)
        if in_ranks and m:
            count = m.group(3)
            cell = m.group(5) if m.group(4) else count.rjust(4)
            ranks.append({'rank': int(m.group(1)), 'name': m.group(2),
                          'count': int(count), 'cell': cell})
            continue
        problems.append('a line the comparer does not know: %r' % line)

    settings = report['settings']
    # Lines 3 or 5 left empty show the lines but build no settings.
    if config_line and settings is not None:
        seen.add('settings')
        same('line 3', config_line.get(3), settings['downloadLog'])
        same('line 4', config_line.get(4), settings['bulletin'])
        same('line 5', config_line.get(5), settings['header'])
        same('line 6', config_line.get(6), settings['months'])
        same('line 7', config_line.get(7, '') + 'TMPHOT$$.$$$', settings['workFile'])
        same('exclusions', excludes, settings['excludes'])
    same('ranks', ranks, report['ranks'])
    same('files', files, report['files'])
    same('skipped', skipped, report['skipped'])
    # A failure names its cause as the run's diagnostic line does; a
    # success has none, and an unreadable log is named with its reason.
    if outcome['code'] == 0:
        same('cause of a success', (None, None),
             (outcome['path'], outcome['reason']))
    elif unreadable is not None and outcome['code'] == 5:
        same('reason of the unreadable log', unreadable, outcome['reason'])
        if outcome['path'] is None:
            problems.append('an unreadable log without its path')
    if len(sys.argv) > 4:
        diagnostic = open(sys.argv[3], 'rb').read().decode('ascii')
        folder = sys.argv[4]
        if outcome['code'] == 0:
            same('diagnostic line of a success', '', diagnostic)
        else:
            line = 'vorlix: ' + outcome['message']
            if outcome['path'] is not None:
                place = ('folder ' if outcome['pathIsFolder'] else '') + \
                    outcome['path']
                tail = ': ' + outcome['reason'] + ')\n'
                relative = ' (' + place + ' in ' + folder + tail
                if diagnostic == line + relative:
                    line += relative
                else:
                    line += ' (' + place + tail
            elif outcome['reason'] is not None:
                line += ' (' + outcome['reason'] + ')\n'
            else:
                line += '\n'
            same('diagnostic line', line, diagnostic)
    # A part that the text does not show is null in the JSON object, and the
    # other way round.
    for part, key in [('user', 'user'), ('settings', 'settings'),
                      ('window', 'window'), ('counts', 'counts'),
                      ('header', 'header')]:
        same('whether the report has ' + part, part in seen,
             report[key] is not None)
    if report['places'] is not None:
        same('folders reported', {'workFolder', 'bulletinFolder'},
             seen & {'workFolder', 'bulletinFolder'})
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
