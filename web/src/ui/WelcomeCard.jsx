import { T } from '../texts.js';
import { BrandMark } from './BrandMark.jsx';
import { useFocusTrap } from './useFocusTrap.js';
import './WelcomeCard.css';

// The first-start card; a click on the dimmed layer does nothing, Escape
// closes it as "I’ll look around first" does.
export function WelcomeCard({ onStart, onLater }) {
  const trap = useFocusTrap(onLater);
  return (
    <div className="layer welcome-layer" data-overlay="welcome">
      <div className="card welcome-card" role="dialog" aria-modal="true" ref={trap}>
        <div className="welcome-small">{T.welcome.small}</div>
        <BrandMark className="big" />
        <p>
          {T.welcome.textBefore}
          <strong>{T.welcome.textBold}</strong>
          {T.welcome.textAfter}
        </p>
        <div className="card-actions">
          <button type="button" className="btn solid" onClick={onStart}>
            {T.welcome.start}
          </button>
          <button type="button" className="btn ghost" onClick={onLater}>
            {T.welcome.later}
          </button>
        </div>
      </div>
    </div>
  );
}
