import { useState } from 'react';
import { FlatDisc } from '../disc/FlatDisc.jsx';
import { DEFAULT_ACCENT } from '../onboarding/announcements.js';
import { T } from '../texts.js';
import { useFocusTrap } from './useFocusTrap.js';
import './AnnouncementModal.css';

// How long the leaving animation runs before the modal is removed.
export const LEAVE_MS = 260;

// One announcement as a modal card.  `onClose(acted, dontShow)` runs when a
// close begins; the host removes the modal LEAVE_MS later.
export function AnnouncementModal({ announcement, onClose, onCta, leaving = false }) {
  const [dontShow, setDontShow] = useState(true);
  const a = announcement;
  const accent = a.accent ?? DEFAULT_ACCENT;
  const close = (acted) => {
    if (!leaving) onClose(acted, dontShow);
  };
  // Escape closes without acting, as "Dismiss" does.
  const trap = useFocusTrap(() => close(false));
  const cta = () => {
    if (a.cta.href) {
      window.open(a.cta.href, '_blank', 'noopener');
    } else {
      onCta(a);
    }
    close(true);
  };
  return (
    <div
      className={leaving ? 'ann-backdrop leaving' : 'ann-backdrop'}
      onClick={() => close(false)}
      data-overlay="announcement"
    >
      <div
        className={leaving ? 'ann-card leaving' : 'ann-card'}
        role="dialog"
        aria-modal="true"
        ref={trap}
        aria-label={`${a.eyebrow}: ${a.headline}`}
        style={{ '--accent': accent }}
        onClick={(e) => e.stopPropagation()}
      >
        <button type="button" className="ann-close" aria-label={T.announcement.close} onClick={() => close(false)}>
          ×
        </button>
        <div className="ann-hero">
          {a.hero.kind === 'dnaDisc' ? (
            <FlatDisc dna={a.hero.dna} size={196} />
          ) : (
            <img src={a.hero.src} alt={a.hero.alt} width={196} height={196} />
          )}
        </div>
        <div className="ann-eyebrow">
          <span className="ann-line" />
          {a.eyebrow}
        </div>
        <h2 className="ann-headline">{a.headline}</h2>
        <p className="ann-sub">{a.subtext}</p>
        <div className="ann-actions">
          <button type="button" className="btn solid" onClick={cta}>
            {a.cta.label} {T.announcement.arrow}
          </button>
          <button type="button" className="btn ghost" onClick={() => close(false)}>
            {T.announcement.dismiss}
          </button>
        </div>
        <label className="ann-check">
          <input type="checkbox" checked={dontShow} onChange={(e) => setDontShow(e.target.checked)} />
          {T.announcement.dontShow}
        </label>
      </div>
    </div>
  );
}
