import { useEffect, useRef } from 'react';
import { leaveOnly } from './inertBehind.js';

// What Tab can reach inside a layer.
const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// The open layers, the newest last: only the newest keeps focus and hears
// Escape, so two layers shown at once never pull it back and forth.
const openLayers = [];

// Keeps a modal layer the only usable part of the page while it is shown:
// what lies behind it is inert (no focus, no clicks); focus moves into it
// when it opens, Tab and Shift+Tab go round its own controls, focus that
// still lands behind it is taken back, Escape calls `onEscape` (when
// given), and when it closes focus returns to the control that had it
// before, the one that opened the layer.  Returns the ref for the layer's
// element.
export function useFocusTrap(onEscape) {
  const ref = useRef(null);
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const layer = ref.current;
    if (!layer) return undefined;
    const before = document.activeElement;
    const focusables = () => [...layer.querySelectorAll(FOCUSABLE)];
    const enter = () => {
      const [first] = focusables();
      if (first) {
        first.focus();
      } else {
        layer.focus();
      }
    };
    if (!layer.hasAttribute('tabindex')) layer.setAttribute('tabindex', '-1');
    openLayers.push(layer);
    leaveOnly(layer);
    enter();
    const newest = () => openLayers[openLayers.length - 1] === layer;

    const onKeyDown = (e) => {
      if (!newest()) return;
      if (e.key === 'Escape' && escape.current) {
        e.preventDefault();
        escape.current();
        return;
      }
      if (e.key !== 'Tab') return;
      const all = focusables();
      if (all.length === 0) {
        e.preventDefault();
        return;
      }
      const first = all[0];
      const last = all[all.length - 1];
      const at = document.activeElement;
      if (e.shiftKey && (at === first || !layer.contains(at))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (at === last || !layer.contains(at))) {
        e.preventDefault();
        first.focus();
      }
    };
    const onFocusIn = (e) => {
      if (newest() && !layer.contains(e.target)) enter();
    };
    document.addEventListener('keydown', onKeyDown, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      document.removeEventListener('focusin', onFocusIn);
      openLayers.splice(openLayers.indexOf(layer), 1);
      // The page behind must be usable again before focus can go back to it.
      leaveOnly(openLayers[openLayers.length - 1] ?? null);
      if (before && typeof before.focus === 'function' && document.contains(before)) before.focus();
    };
  }, []);
  return ref;
}
