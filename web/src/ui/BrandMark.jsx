import { T } from '../texts.js';
import './BrandMark.css';

export function BrandMark({ className = '' }) {
  return (
    <span className={`brand ${className}`}>
      <span className="brand-corv">{T.brand.corv}</span>
      <span className="brand-ane">{T.brand.ane}</span>
    </span>
  );
}
