#!/usr/bin/env python3
"""long_functions.py -- lists the C++ functions longer than a limit (80 lines
by default), counted from the line of their signature to their closing brace.
Usage: long_functions.py [--limit N] DIR_OR_FILE..."""
import os, re, sys

def strip(text):
    # Comments and literals blanked, newlines kept, so that braces in them
    # are not counted and line numbers stay.
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j])); i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(')' + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r'[^\n]', ' ', text[i + 2:j])); i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * max(0, j - i - 1) + c); i = j + 1
        else:
            out.append(c); i += 1
    return ''.join(out)

def functions(text):
    s = strip(text)
    stack, header_start, found = [], 0, []
    line_of = lambda pos: s.count('\n', 0, pos) + 1
    for pos, c in enumerate(s):
        if c in ';{}' and (not stack or stack[-1][0] != 'function'):
            header = s[header_start:pos]
        if c == '{':
            if stack and stack[-1][0] in ('function', 'other'):
                stack.append(('other', pos, None)); continue
            h = ' '.join(header.split())
            h = re.sub(r'^(public|private|protected)\s*:\s*', '', h)
            paren = h.find('(')
            head = h if paren < 0 else h[:paren]
            if re.search(r'\b(namespace|class|struct|union)\b', head) or h.startswith('extern'):
                stack.append(('container', pos, None))
            elif paren >= 0 and '=' not in re.sub(r'operator\s*\S+', '', head) \
                    and not re.search(r'\benum\b', head):
                name = re.findall(r'([~\w:]+(?:operator\s*\S+)?)\s*$', head)
                first = header_start + len(header) - len(header.lstrip())
                stack.append(('function', first, name[0] if name else h[:40]))
            else:
                stack.append(('other', pos, None))
            header_start = pos + 1
        elif c == '}':
            if stack:
                kind, start, name = stack.pop()
                if kind == 'function':
                    found.append((name, line_of(start), line_of(pos) - line_of(start) + 1))
            if not stack or stack[-1][0] != 'function':
                header_start = pos + 1
        elif c == ';' and (not stack or stack[-1][0] != 'function'):
            header_start = pos + 1
    return found

def main(argv):
    limit, paths = 80, []
    it = iter(argv)
    for a in it:
        if a == '--limit': limit = int(next(it))
        else: paths.append(a)
    files = []
    for p in paths or ['src']:
        if os.path.isfile(p): files.append(p)
        for root, _, names in os.walk(p):
            files += [os.path.join(root, f) for f in names
                      if f.endswith(('.cpp', '.cc', '.h', '.hpp', '.c'))]
    over = 0
    for f in sorted(files):
        with open(f, encoding='utf-8', errors='replace') as fh:
            for name, line, length in functions(fh.read()):
                if length > limit:
                    print(f'{f}:{line}: {name} {length} lines'); over += 1
    return 1 if over else 0

if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
