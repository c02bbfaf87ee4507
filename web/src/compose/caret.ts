// The window position of a caret inside a text field, measured with a hidden
// copy of the field that has the same box and text styles.
import type { Box } from './mentions';

const COPIED = [
  'boxSizing', 'width', 'borderTopWidth', 'borderRightWidth', 'borderBottomWidth', 'borderLeftWidth',
  'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft', 'fontStyle', 'fontVariant', 'fontWeight',
  'fontStretch', 'fontSize', 'lineHeight', 'fontFamily', 'textAlign', 'textTransform', 'textIndent',
  'letterSpacing', 'wordSpacing', 'tabSize',
] as const;

export function caretBox(field: HTMLTextAreaElement, position: number): Box {
  const style = window.getComputedStyle(field);
  const copy = document.createElement('div');
  for (const name of COPIED) copy.style[name] = style[name];
  copy.style.position = 'absolute';
  copy.style.visibility = 'hidden';
  copy.style.top = '0';
  copy.style.left = '-9999px';
  copy.style.whiteSpace = 'pre-wrap';
  copy.style.overflowWrap = 'break-word';
  copy.style.overflow = 'hidden';
  copy.textContent = field.value.slice(0, position);
  const mark = document.createElement('span');
  mark.textContent = field.value.slice(position) || '.';
  copy.appendChild(mark);
  document.body.appendChild(copy);
  try {
    const rect = field.getBoundingClientRect();
    const lineHeight = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.2 || 16;
    const top = rect.top + mark.offsetTop - field.scrollTop;
    return { left: rect.left + mark.offsetLeft - field.scrollLeft, top, bottom: top + lineHeight };
  } finally {
    copy.remove();
  }
}
