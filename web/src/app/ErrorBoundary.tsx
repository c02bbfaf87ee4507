import { Component, type ErrorInfo, type ReactNode } from 'react';
import { Button } from '../ui/input';
import { isSelfRecoverable, RecoveryBudget, SELF_RECOVERY_DELAY_MS } from './recovery';

interface Props {
  children?: ReactNode;
  fallback?: ReactNode;
}

interface State {
  error: unknown;
  failed: boolean;
}

/**
 * Catches render errors of its children. Errors caused by foreign changes to
 * the document's nodes (a translation extension, say) clear themselves after
 * 100 ms, at most five times in ten seconds; everything else waits for
 * "Try again".
 */
export class ErrorBoundary extends Component<Props, State> {
  state: State = { error: null, failed: false };
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly budget = new RecoveryBudget();

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('ErrorBoundary caught error:', error, info);
    if (!isSelfRecoverable(error)) return;
    this.clearTimer();
    if (!this.budget.take(Date.now())) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.setState({ error: null, failed: false });
    }, SELF_RECOVERY_DELAY_MS);
  }

  componentWillUnmount(): void {
    this.clearTimer();
  }

  private clearTimer(): void {
    if (this.timer !== null) {
      clearTimeout(this.timer);
      this.timer = null;
    }
  }

  private readonly retry = () => {
    this.clearTimer();
    this.budget.reset();
    this.setState({ error: null, failed: false });
  };

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    if (this.props.fallback !== undefined) return this.props.fallback;
    return (
      <div role="alert" className="flex min-h-[50vh] items-center justify-center p-6">
        <div className="grid max-w-sm gap-3 rounded-lg border border-border bg-surface p-5 text-center shadow-sm">
          <h2 className="text-lg font-semibold">Something went wrong</h2>
          <p className="text-sm text-muted">An unexpected error occurred.</p>
          <div>
            <Button onClick={this.retry}>Try again</Button>
          </div>
        </div>
      </div>
    );
  }
}
